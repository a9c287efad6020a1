import { describe, expect, it } from 'vitest';
import {
  checkFilesError,
  detectStateError,
  initialMachine,
  runGameError,
  transition,
  type LauncherEffect,
  type LauncherEvent,
  type LauncherMachine,
  type LauncherView,
} from '../../src/launcherMachine';
import type { LauncherStateValue } from '../../src/LauncherState';

// A mounted panel in `launcherState`, already shown, unless told otherwise.
function inState(
  launcherState: LauncherStateValue,
  options: Partial<LauncherView> & Partial<Omit<LauncherMachine, 'view'>> = {},
): LauncherMachine {
  const { shownState = launcherState, mounted = true, polling = false, ...view } = options;
  return { view: { ...initialMachine.view, launcherState, ...view }, shownState, mounted, polling };
}

type Outcome = Partial<LauncherView> & Partial<Omit<LauncherMachine, 'view'>>;

interface Row {
  name: string;
  from: LauncherMachine;
  event: LauncherEvent;
  to: Outcome;
  effects: LauncherEffect[];
}

const log = (...args: unknown[]): LauncherEffect => ({ type: 'log', args });
const cancel: LauncherEffect = { type: 'cancelCheckProgress' };
const failure = 'tasklist failed';
const folderEntry = { name: 'ClassicUO', isDirectory: true, isFile: false };

// The machine is left as it was where nothing changes, so that the page does not render again.
function unchanged(from: LauncherMachine, event: LauncherEvent, effects: LauncherEffect[]) {
  const step = transition(from, event);
  expect(step.machine).toBe(from);
  expect(step.effects).toEqual(effects);
}

function check({ from, event, to, effects }: Row) {
  const step = transition(from, event);
  const { view, ...rest } = step.machine;
  expect({ ...view, ...rest }).toMatchObject(to);
  expect(step.effects).toEqual(effects);
}

describe('start-up', () => {
  it.each<Row>([
    {
      name: 'starts with the game folder',
      from: initialMachine,
      event: { type: 'detectionStarted' },
      to: { launcherState: '' },
      effects: [{ type: 'checkGameFolder' }],
    },
    {
      name: 'no game folder: NeedsInstall',
      from: inState(''),
      event: { type: 'gameFolderChecked', exists: false },
      to: { launcherState: 'NeedsInstall' },
      effects: [cancel],
    },
    {
      name: 'a game folder: its listing',
      from: inState(''),
      event: { type: 'gameFolderChecked', exists: true },
      to: { launcherState: '' },
      effects: [{ type: 'listGameFolder' }],
    },
    {
      name: 'an empty game folder: NeedsInstall',
      from: inState(''),
      event: { type: 'gameFolderListed', entries: [] },
      to: { launcherState: 'NeedsInstall' },
      effects: [log('gameFiles', []), cancel],
    },
    {
      name: 'a folder among the entries: asks whether a client runs',
      from: inState(''),
      event: { type: 'gameFolderListed', entries: [folderEntry] },
      to: { launcherState: '' },
      effects: [log('gameFiles', [folderEntry]), { type: 'checkClientAtStart' }],
    },
    {
      name: 'a client runs: ClientRunning, with the poll',
      from: inState(''),
      event: { type: 'clientCheckedAtStart', running: true },
      to: { launcherState: 'ClientRunning', polling: true },
      effects: [log('setting interval'), { type: 'startPoll' }, cancel],
    },
    {
      name: 'a client runs after the panel has gone: ClientRunning, no poll',
      from: inState('', { mounted: false }),
      event: { type: 'clientCheckedAtStart', running: true },
      to: { launcherState: 'ClientRunning', polling: false },
      effects: [log('setting interval'), cancel],
    },
    {
      name: 'no client: Idle',
      from: inState(''),
      event: { type: 'clientCheckedAtStart', running: false },
      to: { launcherState: 'Idle', polling: false },
      effects: [cancel],
    },
    {
      name: 'the result replaces a state that an event set meanwhile',
      from: inState('CopyingFiles', { progress: 30 }),
      event: { type: 'clientCheckedAtStart', running: false },
      to: { launcherState: 'Idle', progress: 0 },
      effects: [cancel],
    },
    {
      name: 'a failure leaves the state empty',
      from: inState(''),
      event: { type: 'detectionFailed', error: failure },
      to: { launcherState: '' },
      effects: [{ type: 'logError', label: detectStateError, error: failure }],
    },
  ])('$name', check);
});

describe('a click', () => {
  it.each<Row>([
    {
      name: 'in Idle runs the check',
      from: inState('Idle'),
      event: { type: 'clicked' },
      to: { launcherState: 'Idle' },
      effects: [log('launcherState', 'Idle'), { type: 'runFileCheck' }],
    },
    {
      name: 'in NeedsInstall runs the check',
      from: inState('NeedsInstall'),
      event: { type: 'clicked' },
      to: { launcherState: 'NeedsInstall' },
      effects: [log('launcherState', 'NeedsInstall'), { type: 'runFileCheck' }],
    },
    {
      name: 'in ClientRunning reads test_server first',
      from: inState('ClientRunning'),
      event: { type: 'clicked' },
      to: { launcherState: 'ClientRunning' },
      effects: [log('launcherState', 'ClientRunning'), { type: 'readClickSetting' }],
    },
    {
      name: 'in ClientRunning with test_server set runs the check',
      from: inState('ClientRunning'),
      event: { type: 'clickSettingRead', testServer: true },
      to: { launcherState: 'ClientRunning' },
      effects: [{ type: 'runFileCheck' }],
    },
  ])('$name', check);

  it.each([false, null, 0, '', undefined])('in ClientRunning with test_server %j is ignored', (testServer) => {
    unchanged(inState('ClientRunning'), { type: 'clickSettingRead', testServer }, []);
  });

  it.each(['Checking', 'Downloading', 'CopyingFiles', 'ReadyToRunClient', 'ClientStarting', 'Error', '', 'Patching'])(
    'in "%s" is logged and ignored',
    (state) => unchanged(inState(state), { type: 'clicked' }, [log('launcherState', state)]),
  );
});

describe('the check and the download', () => {
  it.each<Row>([
    {
      name: 'Checking starts the bar at 0',
      from: inState('Idle', { progress: 55 }),
      event: { type: 'stateSet', state: 'Checking' },
      to: { launcherState: 'Checking', progress: 0 },
      effects: [cancel],
    },
    {
      name: 'nothing to download: ReadyToRunClient keeps the check\'s progress, the last one included',
      from: inState('Checking', { progress: 40 }),
      event: { type: 'stateSet', state: 'ReadyToRunClient' },
      to: { launcherState: 'ReadyToRunClient', progress: 40 },
      effects: [{ type: 'flushCheckProgress' }],
    },
    {
      name: 'files to download: Downloading at 0',
      from: inState('Checking', { progress: 100 }),
      event: { type: 'stateSet', state: 'Downloading' },
      to: { launcherState: 'Downloading', progress: 0 },
      effects: [cancel],
    },
    {
      name: 'native CopyingFiles during the download',
      from: inState('Downloading', { progress: 100 }),
      event: { type: 'stateSet', state: 'CopyingFiles' },
      to: { launcherState: 'CopyingFiles', progress: 0 },
      effects: [cancel],
    },
    {
      name: 'the download resolves in CopyingFiles: Idle',
      from: inState('CopyingFiles', { progress: 100 }),
      event: { type: 'stateSet', state: 'Idle' },
      to: { launcherState: 'Idle', progress: 0 },
      effects: [cancel],
    },
    {
      name: 'the download resolves in Downloading: Idle',
      from: inState('Downloading'),
      event: { type: 'stateSet', state: 'Idle' },
      to: { launcherState: 'Idle' },
      effects: [cancel],
    },
    {
      name: 'the check fails in Checking: Error',
      from: inState('Checking'),
      event: { type: 'checkFailed', error: 'HTTP 404' },
      to: { launcherState: 'Error' },
      effects: [{ type: 'logError', label: checkFilesError, error: 'HTTP 404' }, cancel],
    },
    {
      name: 'the check fails in Downloading: Error',
      from: inState('Downloading'),
      event: { type: 'checkFailed', error: 'refused' },
      to: { launcherState: 'Error' },
      effects: [{ type: 'logError', label: checkFilesError, error: 'refused' }, cancel],
    },
  ])('$name', check);

  it('a state set again is no change: the progress stays', () => {
    unchanged(inState('Downloading', { progress: 42 }), { type: 'stateSet', state: 'Downloading' }, []);
  });
});

describe('the state reaction', () => {
  it.each<Row>([
    {
      name: 'the empty state is logged once the panel is created',
      from: initialMachine,
      event: { type: 'stateShown', state: '' },
      to: { shownState: '' },
      effects: [log('Launcher state changed: ', '')],
    },
    {
      name: 'a shown state is logged',
      from: inState('Idle', { shownState: 'Checking' }),
      event: { type: 'stateShown', state: 'Idle' },
      to: { launcherState: 'Idle', shownState: 'Idle' },
      effects: [log('Launcher state changed: ', 'Idle')],
    },
    {
      name: 'ReadyToRunClient shown: ClientStarting at 0, then the settings for the launch',
      from: inState('ReadyToRunClient', { progress: 100, shownState: 'Checking' }),
      event: { type: 'stateShown', state: 'ReadyToRunClient' },
      to: { launcherState: 'ClientStarting', progress: 0, shownState: 'ReadyToRunClient' },
      effects: [log('Launcher state changed: ', 'ReadyToRunClient'), cancel, { type: 'readLaunchSettings' }],
    },
  ])('$name', check);

  it('a state shown again is no change', () => {
    unchanged(inState('ReadyToRunClient'), { type: 'stateShown', state: 'ReadyToRunClient' }, []);
  });
});

describe('the launch', () => {
  it.each<Row>([
    {
      name: 'the settings read: run_game with both values',
      from: inState('ClientStarting'),
      event: { type: 'launchSettingsRead', testServer: true, razor: false },
      to: { launcherState: 'ClientStarting' },
      effects: [log('test_server', true), { type: 'runGame', testServer: true, razor: false }],
    },
    {
      name: 'a value that is not a boolean goes as it is',
      from: inState('ClientStarting'),
      event: { type: 'launchSettingsRead', testServer: false, razor: 'yes' },
      to: { launcherState: 'ClientStarting' },
      effects: [log('test_server', false), { type: 'runGame', testServer: false, razor: 'yes' }],
    },
    {
      name: 'native ClientRunning',
      from: inState('ClientStarting'),
      event: { type: 'stateSet', state: 'ClientRunning' },
      to: { launcherState: 'ClientRunning' },
      effects: [cancel],
    },
    {
      name: 'run_game fails: Error',
      from: inState('ClientStarting'),
      event: { type: 'runGameFailed', error: 'Failed to start client: x' },
      to: { launcherState: 'Error' },
      effects: [{ type: 'logError', label: runGameError, error: 'Failed to start client: x' }, cancel],
    },
    {
      name: 'run_game resolves in ClientRunning (a client already ran): the poll watches it',
      from: inState('ClientRunning'),
      event: { type: 'runGameResolved' },
      to: { polling: true },
      effects: [{ type: 'startPoll' }],
    },
    {
      name: 'run_game resolves in ClientRunning with the poll running: no second poll',
      from: inState('ClientRunning', { polling: true }),
      event: { type: 'runGameResolved' },
      to: { polling: true },
      effects: [],
    },
    {
      name: 'run_game resolves in ClientRunning after the panel has gone: no poll',
      from: inState('ClientRunning', { mounted: false }),
      event: { type: 'runGameResolved' },
      to: { polling: false },
      effects: [],
    },
    {
      name: 'run_game resolves in Idle (the started client has ended): nothing',
      from: inState('Idle'),
      event: { type: 'runGameResolved' },
      to: { launcherState: 'Idle', polling: false },
      effects: [],
    },
  ])('$name', check);
});

describe('the client poll', () => {
  it.each<Row>([
    {
      name: 'true: nothing but the line',
      from: inState('ClientRunning', { polling: true }),
      event: { type: 'clientPolled', running: true },
      to: { launcherState: 'ClientRunning', polling: true },
      effects: [log('isRunning', true)],
    },
    {
      name: 'false in ClientRunning: the poll stops, Idle',
      from: inState('ClientRunning', { polling: true }),
      event: { type: 'clientPolled', running: false },
      to: { launcherState: 'Idle', polling: false },
      effects: [log('isRunning', false), { type: 'stopPoll' }, cancel],
    },
    {
      name: 'false in a check started from ClientRunning: the poll stops, the state stays',
      from: inState('Checking', { polling: true }),
      event: { type: 'clientPolled', running: false },
      to: { launcherState: 'Checking', polling: false },
      effects: [log('isRunning', false), { type: 'stopPoll' }],
    },
    {
      name: 'a late false after the poll has stopped: only the line',
      from: inState('Idle'),
      event: { type: 'clientPolled', running: false },
      to: { launcherState: 'Idle', polling: false },
      effects: [log('isRunning', false)],
    },
    {
      name: 'native Idle in ClientRunning: Idle',
      from: inState('ClientRunning', { polling: true }),
      event: { type: 'stateSet', state: 'Idle' },
      to: { launcherState: 'Idle', polling: true },
      effects: [cancel],
    },
  ])('$name', check);
});

describe('native events and the pointer', () => {
  it.each<Row>([
    {
      name: 'a native Idle ends Error',
      from: inState('Error'),
      event: { type: 'stateSet', state: 'Idle' },
      to: { launcherState: 'Idle' },
      effects: [cancel],
    },
    {
      name: 'a state that stands in no table is taken',
      from: inState('Idle', { progress: 10 }),
      event: { type: 'stateSet', state: 'Patching' },
      to: { launcherState: 'Patching', progress: 0 },
      effects: [cancel],
    },
    {
      name: 'downloadProgress',
      from: inState('CopyingFiles'),
      event: { type: 'progressSet', progress: 7 },
      to: { launcherState: 'CopyingFiles', progress: 7 },
      effects: [],
    },
    {
      name: 'download_speed',
      from: inState('Downloading'),
      event: { type: 'speedSet', text: '2.1 MB/s' },
      to: { speed: '2.1 MB/s' },
      effects: [],
    },
    {
      name: 'download_size',
      from: inState('Downloading'),
      event: { type: 'sizeSet', text: '12.5 MB' },
      to: { size: '12.5 MB' },
      effects: [],
    },
    {
      name: 'time_left',
      from: inState('Downloading'),
      event: { type: 'timeLeftSet', text: '6 s' },
      to: { timeLeft: '6 s' },
      effects: [],
    },
    // The button reports the pointer only where it follows it.
    {
      name: 'the pointer on the button',
      from: inState('Idle'),
      event: { type: 'hoverChanged', hovered: true },
      to: { hovered: true },
      effects: [],
    },
  ])('$name', check);
});

describe('the panel on the page', () => {
  it.each<Row>([
    {
      name: 'mounted',
      from: { ...initialMachine },
      event: { type: 'mounted' },
      to: { mounted: true },
      effects: [],
    },
    {
      name: 'destroyed with the poll running: the poll and a waiting repaint end',
      from: inState('ClientRunning', { polling: true }),
      event: { type: 'unmounted' },
      to: { mounted: false, polling: false },
      effects: [{ type: 'stopPoll' }, cancel],
    },
    {
      name: 'destroyed without a poll',
      from: inState('Checking'),
      event: { type: 'unmounted' },
      to: { mounted: false, polling: false },
      effects: [cancel],
    },
  ])('$name', check);
});
