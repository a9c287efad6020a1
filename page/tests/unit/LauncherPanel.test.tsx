import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { resetShell, type FakeShell } from './fakeShell';
import { shard } from './fakeShard';
import LauncherPanel, { checkProgressRepaintMs } from '../../src/components/LauncherPanel';
import { settingsFile } from '../../src/SettingsStore';

vi.mock('../../src/shell', async () => (await import('./fakeShell')).shellModule);
vi.mock('../../src/deployment', async () => (await import('./fakeShard')).deploymentModule);

const gameFolder = 'Ultima Online - Morvane';
const digest = 'c'.repeat(64);

let shell: FakeShell;
let clientRunning: boolean;

// Lets every pending answer of the fake shell arrive.
async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

async function renderPanel() {
  const view = render(<LauncherPanel />);
  await settle();
  return view;
}

async function emit(event: string, payload: unknown) {
  await act(async () => shell.emit(event, payload));
}

async function tick(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

const label = () => screen.getByTestId('play-label').textContent;
const statusLine = () => screen.queryByTestId('status-line');
const fillWidth = () => (screen.getByTestId('progress-fill') as HTMLElement).style.width;
const click = async () => {
  fireEvent.click(screen.getByTestId('play-button'));
  await settle();
};
const installed = () => shell.addFile(`${gameFolder}/client.exe`);
// The listing never answers, so a started check stays in Checking.
const holdListing = () => {
  shell.commands.get_files_in_game_folder = () => new Promise(() => {});
};
const checkStarted = () => shell.callsOf('get_files_in_game_folder').length > 0;
// Whether the console got `label`, followed by `value` when one is given.
const logged = (label: string, ...value: unknown[]) =>
  vi.mocked(console.log).mock.calls.some((call) => call[0] === label && (value.length === 0 || call[1] === value[0]));

beforeAll(() => shard.start());
afterAll(() => shard.stop());

beforeEach(() => {
  shell = resetShell();
  shard.answer({});
  clientRunning = false;
  shell.commands.is_client_running = () => clientRunning;
  shell.commands.get_files_in_game_folder = () => [];
  shell.commands.download_files = () => null;
  shell.commands.run_game = () => new Promise(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the state tables', () => {
  it.each([
    { state: 'NeedsInstall', status: 'Kliknij instaluj, aby pobrać grę', label: 'Instaluj', clickRunsCheck: true },
    { state: 'Idle', status: 'Kliknij przycisk graj, aby przejść do logowania', label: 'Graj', clickRunsCheck: true },
    { state: 'ClientRunning', status: 'Gra aktywna', label: 'Graj', clickRunsCheck: false },
    { state: 'Checking', status: 'Sprawdzanie plików gry...', label: 'Sprawdzanie gry', clickRunsCheck: false },
    { state: 'Downloading', status: 'POBIERAM ULTIMA ONLINE - MORVANE...', label: 'Pobieranie', clickRunsCheck: false },
    { state: 'CopyingFiles', status: 'Kopiowanie plików gry...', label: 'Kopiowanie plików', clickRunsCheck: false },
    { state: 'ClientStarting', status: '', label: 'Graj', clickRunsCheck: false },
    { state: 'Error', status: '', label: '', clickRunsCheck: false },
    { state: 'Patching', status: '', label: '', clickRunsCheck: false },
    { state: 'toString', status: '', label: '', clickRunsCheck: false },
  ])('$state: label "$label", status "$status"', async ({ state, status, label: expectedLabel, clickRunsCheck }) => {
    installed();
    holdListing();
    await renderPanel();
    await emit('updateLauncherState', state);
    expect(label()).toBe(expectedLabel);
    expect(statusLine()!.textContent).toBe(status);

    await click();
    expect(logged('launcherState', state)).toBe(true);
    expect(checkStarted()).toBe(clickRunsCheck);
    if (clickRunsCheck) expect(label()).toBe('Sprawdzanie gry');
  });

  it('shows no label and no status line before any state, and ignores clicks', async () => {
    installed();
    holdListing();
    shell.commands.is_client_running = () => new Promise(() => {});
    await renderPanel();
    expect(label()).toBe('');
    expect(statusLine()).toBeNull();
    await click();
    expect(checkStarted()).toBe(false);
  });

  it('logs the empty state once at creation and each change after', async () => {
    await renderPanel();
    const changes = vi
      .mocked(console.log)
      .mock.calls.filter((call) => call[0] === 'Launcher state changed: ')
      .map((call) => call[1]);
    expect(changes).toEqual(['', 'NeedsInstall']);
  });
});

describe('start-up', () => {
  it.each([
    { name: 'no game folder', prepare: () => {}, state: 'NeedsInstall', label: 'Instaluj' },
    { name: 'an empty game folder', prepare: () => shell.addFolder(gameFolder), state: 'NeedsInstall', label: 'Instaluj' },
    {
      name: 'a game folder holding only an empty sub-folder',
      prepare: () => shell.addFolder(`${gameFolder}/ClassicUO`),
      state: 'Idle',
      label: 'Graj',
    },
  ])('$name gives $state', async ({ prepare, state, label: expectedLabel }) => {
    prepare();
    await renderPanel();
    expect(logged('Launcher state changed: ', state)).toBe(true);
    expect(label()).toBe(expectedLabel);
  });

  it('asks whether a client runs only for an installed game', async () => {
    await renderPanel();
    expect(shell.callsOf('is_client_running')).toHaveLength(0);
    expect(logged('gameFiles')).toBe(false);
  });

  it('polls a running client every 3000 ms until the first false answer gives Idle', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    installed();
    clientRunning = true;
    await renderPanel();
    expect(statusLine()!.textContent).toBe('Gra aktywna');
    expect(label()).toBe('Graj');
    expect(screen.queryByTestId('progress-track')).toBeNull();
    expect(screen.getByTestId('play-button').className).not.toContain('scale');
    expect(logged('setting interval')).toBe(true);
    expect(shell.callsOf('is_client_running')).toHaveLength(1);

    await tick(2999);
    expect(shell.callsOf('is_client_running')).toHaveLength(1);
    await tick(1);
    expect(shell.callsOf('is_client_running')).toHaveLength(2);
    expect(logged('isRunning', true)).toBe(true);
    expect(label()).toBe('Graj');
    expect(statusLine()!.textContent).toBe('Gra aktywna');

    clientRunning = false;
    await tick(3000);
    expect(logged('isRunning', false)).toBe(true);
    expect(statusLine()!.textContent).toBe('Kliknij przycisk graj, aby przejść do logowania');
    await tick(9000);
    expect(shell.callsOf('is_client_running')).toHaveLength(3);
  });

  it('keeps polling through a failing tick', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    installed();
    clientRunning = true;
    await renderPanel();
    shell.commands.is_client_running = () => {
      throw 'tasklist failed';
    };
    await tick(3000);
    expect(statusLine()!.textContent).toBe('Gra aktywna');
    shell.commands.is_client_running = () => false;
    await tick(3000);
    expect(statusLine()!.textContent).toBe('Kliknij przycisk graj, aby przejść do logowania');
  });

  it('stays without a state when the detection fails, and ignores clicks', async () => {
    installed();
    shell.commands.is_client_running = () => {
      throw 'tasklist failed';
    };
    await renderPanel();
    expect(label()).toBe('');
    expect(statusLine()).toBeNull();
    expect(console.error).toHaveBeenCalled();
    await click();
    expect(checkStarted()).toBe(false);
  });

  it('sets its result even over a state that an event set meanwhile', async () => {
    installed();
    let answer: (running: boolean) => void = () => {};
    shell.commands.is_client_running = () => new Promise((resolve) => (answer = resolve));
    await renderPanel();
    await emit('updateLauncherState', 'CopyingFiles');
    expect(label()).toBe('Kopiowanie plików');
    await act(async () => answer(false));
    expect(label()).toBe('Graj');
  });

  it('ends its subscriptions and its poll when destroyed', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    installed();
    clientRunning = true;
    const { unmount } = await renderPanel();
    expect(shell.listenerCount('updateLauncherState')).toBe(1);
    unmount();
    await tick(6000);
    expect(shell.callsOf('is_client_running')).toHaveLength(1);
    for (const event of ['updateLauncherState', 'downloadProgress', 'download_speed', 'download_size', 'time_left'])
      expect(shell.listenerCount(event)).toBe(0);
  });
});

describe('a click', () => {
  it('with nothing to download shows a full bar, then starts the game with the settings', async () => {
    installed();
    shell.addFile(settingsFile, '{"test_server": true, "razor": false}');
    shell.commands.get_files_in_game_folder = () => ['client.exe'];
    shard.answer({ 'client.exe': { hash: digest, base: false } });
    const widths: Record<string, string> = {};
    vi.mocked(console.log).mockImplementation((first: unknown, state: unknown) => {
      if (first === 'Launcher state changed: ') widths[state as string] = fillWidth();
    });
    await renderPanel();
    await click();
    // run_game may go out before React has rendered ClientStarting: wait for both.
    await waitFor(() => {
      expect(shell.callsOf('run_game')).toHaveLength(1);
      expect(widths).toHaveProperty('ClientStarting');
    });
    expect(widths.ReadyToRunClient).toBe('100%');
    expect(fillWidth()).toBe('0%');
    expect(shell.callsOf('run_game')[0].args).toEqual({ testServer: true, razor: false });
    expect(logged('test_server', true)).toBe(true);
    expect(label()).toBe('Graj');
  });

  it('shows the check\'s progress rising, repainted at most once per interval, and full at ReadyToRunClient', async () => {
    installed();
    const names = ['a.mul', 'b.mul', 'c.mul', 'd.mul'];
    shell.commands.get_files_in_game_folder = () => names;
    shard.answer(Object.fromEntries(names.map((name) => [name, { hash: digest, base: true }])));
    const answers: Array<(digest: string) => void> = [];
    shell.commands.calculate_sha256 = () => new Promise((resolve) => answers.push(resolve));
    // The next call goes out as soon as the last answer is in.
    const answerDigest = async (count: number) => {
      expect(answers).toHaveLength(count);
      await act(async () => answers[count - 1](digest));
    };
    let readyWidth = '';
    vi.mocked(console.log).mockImplementation((first: unknown, state: unknown) => {
      if (first === 'Launcher state changed: ' && state === 'ReadyToRunClient') readyWidth = fillWidth();
    });
    await renderPanel();
    await click();
    await waitFor(() => expect(answers).toHaveLength(1));
    // A quiet spell after the initial 0; from here on the test keeps the time.
    await act(() => new Promise((resolve) => setTimeout(resolve, checkProgressRepaintMs + 50)));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });

    await answerDigest(1);
    expect(fillWidth()).toBe('25%');
    await answerDigest(2);
    expect(fillWidth()).toBe('25%');
    await act(async () => {
      vi.advanceTimersByTime(checkProgressRepaintMs);
    });
    expect(fillWidth()).toBe('50%');
    await answerDigest(3);
    expect(fillWidth()).toBe('75%');
    vi.useRealTimers();
    await answerDigest(4);
    await waitFor(() => expect(shell.callsOf('run_game')).toHaveLength(1));
    expect(readyWidth).toBe('100%');
  });

  it('reaches Error when run_game refuses a setting that is not a boolean', async () => {
    installed();
    shell.addFile(settingsFile, '{"razor": "yes"}');
    shell.commands.run_game = ({ testServer, razor }) => {
      if (typeof testServer !== 'boolean' || typeof razor !== 'boolean')
        throw 'invalid args `razor` for command `run_game`: invalid type: string "yes", expected a boolean';
      return null;
    };
    await renderPanel();
    await click();
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith('Error running game:', expect.stringContaining('invalid args')),
    );
    expect(shell.callsOf('run_game')[0].args).toEqual({ testServer: false, razor: 'yes' });
    expect(label()).toBe('');
    expect(statusLine()!.textContent).toBe('');
  });

  it('reaches Error when the map request answers 404', async () => {
    installed();
    shard.answer({}, 404);
    await renderPanel();
    await click();
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Error checking files:', expect.anything()));
    expect(label()).toBe('');
    expect(shell.callsOf('download_files')).toHaveLength(0);
  });

  it('downloads what is missing and returns to Idle', async () => {
    shard.answer({ 'a.mul': { hash: digest, base: true } });
    await renderPanel();
    expect(label()).toBe('Instaluj');
    await click();
    await waitFor(() => expect(label()).toBe('Graj'));
    expect(shell.callsOf('download_files')[0].args).toEqual({ files: ['a.mul'] });
    expect(shell.callsOf('run_game')).toHaveLength(0);
  });

  it.each([
    { name: 'test_server false', file: '{"test_server": false}' },
    { name: 'test_server missing', file: '{"razor": true}' },
    { name: 'no settings file', file: undefined },
  ])('in ClientRunning with $name is ignored', async ({ file }) => {
    installed();
    if (file !== undefined) shell.addFile(settingsFile, file);
    await renderPanel();
    await emit('downloadProgress', 40);
    await emit('updateLauncherState', 'ClientRunning');
    await emit('downloadProgress', 40);
    await click();
    expect(checkStarted()).toBe(false);
    expect(statusLine()!.textContent).toBe('Gra aktywna');
    await emit('updateLauncherState', 'Idle');
    expect(fillWidth()).toBe('0%');
  });

  it('in ClientRunning with test_server set runs the check', async () => {
    installed();
    holdListing();
    shell.addFile(settingsFile, '{"test_server": true}');
    await renderPanel();
    await emit('updateLauncherState', 'ClientRunning');
    await click();
    expect(checkStarted()).toBe(true);
    expect(label()).toBe('Sprawdzanie gry');
  });

  it('is accepted again after a native Idle ends an Error', async () => {
    installed();
    holdListing();
    await renderPanel();
    await emit('updateLauncherState', 'Error');
    await click();
    expect(checkStarted()).toBe(false);
    await emit('updateLauncherState', 'Idle');
    await click();
    expect(checkStarted()).toBe(true);
  });
});

describe('a client the panel does not watch', () => {
  it('is polled once run_game resolves in ClientRunning, and its end gives Idle', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    installed();
    shell.commands.run_game = () => {
      shell.emit('updateLauncherState', 'ClientRunning');
      return null;
    };
    clientRunning = false;
    await renderPanel();
    clientRunning = true;
    await click();
    await waitFor(() => expect(statusLine()!.textContent).toBe('Gra aktywna'));
    const before = shell.callsOf('is_client_running').length;
    await tick(3000);
    expect(shell.callsOf('is_client_running')).toHaveLength(before + 1);
    clientRunning = false;
    await tick(3000);
    expect(label()).toBe('Graj');
    expect(statusLine()!.textContent).toBe('Kliknij przycisk graj, aby przejść do logowania');
  });

  it('a false poll answer outside ClientRunning stops the poll and keeps the state', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    installed();
    holdListing();
    shell.addFile(settingsFile, '{"test_server": true}');
    clientRunning = true;
    await renderPanel();
    await click();
    expect(label()).toBe('Sprawdzanie gry');
    clientRunning = false;
    await tick(3000);
    expect(label()).toBe('Sprawdzanie gry');
    const calls = shell.callsOf('is_client_running').length;
    await tick(9000);
    expect(shell.callsOf('is_client_running')).toHaveLength(calls);
  });
});

describe('download figures', () => {
  it('shows the progress of "downloadProgress" and resets it on each state change', async () => {
    await renderPanel();
    await emit('updateLauncherState', 'Downloading');
    await emit('downloadProgress', 42);
    expect(fillWidth()).toBe('42%');
    await emit('updateLauncherState', 'CopyingFiles');
    expect(fillWidth()).toBe('0%');
  });

  it('keeps a progress event that follows a state change at once', async () => {
    await renderPanel();
    await act(async () => {
      shell.emit('updateLauncherState', 'CopyingFiles');
      shell.emit('downloadProgress', 7);
    });
    expect(fillWidth()).toBe('7%');
  });

  it('keeps the status line on hover while the speed text is empty', async () => {
    await renderPanel();
    fireEvent.mouseEnter(screen.getByTestId('play-button'));
    expect(statusLine()).not.toBeNull();
    expect(screen.queryByTestId('download-progress')).toBeNull();
  });

  it('puts the download panel in the status line\'s place on hover once a speed is known', async () => {
    await renderPanel();
    await emit('updateLauncherState', 'Downloading');
    await emit('download_size', '12.5 MB');
    await emit('download_speed', '2.1 MB/s');
    await emit('time_left', '6 s');
    fireEvent.mouseEnter(screen.getByTestId('play-button'));
    const panel = screen.getByTestId('download-progress');
    expect(statusLine()).toBeNull();
    expect([...panel.querySelectorAll('p')].map((line) => line.textContent)).toEqual([
      'Pobieranie | GRA',
      '12.5 MB / 2.1 MB/s',
      'Pozostały czas: 6 s',
    ]);
    fireEvent.mouseLeave(screen.getByTestId('play-button'));
    expect(screen.queryByTestId('download-progress')).toBeNull();
    expect(statusLine()!.textContent).toBe('POBIERAM ULTIMA ONLINE - MORVANE...');
  });

  it('does not follow the pointer in ClientRunning', async () => {
    await renderPanel();
    await emit('download_speed', '2.1 MB/s');
    await emit('updateLauncherState', 'ClientRunning');
    fireEvent.mouseEnter(screen.getByTestId('play-button'));
    expect(screen.queryByTestId('download-progress')).toBeNull();
    expect(statusLine()!.textContent).toBe('Gra aktywna');
  });

  // The pointer's moves while a client runs are not followed (the window is away for the game);
  // once the client has ended, the flag is where the pointer is.
  it.each([
    { before: 'on the button', during: 'leaves it', shown: false },
    { before: 'off the button', during: 'comes onto it', shown: true },
    { before: 'on the button', during: 'stays', shown: true },
  ])('after the game, the pointer $before that $during: download panel shown $shown', async ({ before, during, shown }) => {
    await renderPanel();
    await emit('updateLauncherState', 'Idle');
    await emit('download_speed', '2.1 MB/s');
    const button = screen.getByTestId('play-button');
    if (before === 'on the button') fireEvent.mouseEnter(button);
    await emit('updateLauncherState', 'ClientRunning');
    if (during === 'leaves it') fireEvent.mouseLeave(button);
    if (during === 'comes onto it') fireEvent.mouseEnter(button);
    await emit('updateLauncherState', 'Idle');
    expect(screen.queryByTestId('download-progress') !== null).toBe(shown);
    expect(statusLine() === null).toBe(shown);
  });
});
