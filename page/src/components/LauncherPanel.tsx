import { useCallback, useEffect, useRef, useState } from 'react';
import { throttle } from 'lodash-es';
import { fs, invoke } from '../shell';
import { FileUpdater, gameFolder } from '../FileUpdater';
import { readSetting } from '../SettingsStore';
import { isSet } from '../isSet';
import { useOnce } from '../hooks/useOnce';
import { useShellEvent } from '../hooks/useShellEvent';
import { LauncherState, type KnownLauncherState, type LauncherStateValue } from '../LauncherState';
import StatusLine from './StatusLine';
import DownloadProgressPanel from './DownloadProgressPanel';
import PlayButton from './PlayButton';

export const statusTexts: Readonly<Record<KnownLauncherState, string>> = {
  NeedsInstall: 'Kliknij instaluj, aby pobrać grę',
  Idle: 'Kliknij przycisk graj, aby przejść do logowania',
  ClientRunning: 'Gra aktywna',
  Checking: 'Sprawdzanie plików gry...',
  Downloading: 'POBIERAM ULTIMA ONLINE - MORVANE...',
  CopyingFiles: 'Kopiowanie plików gry...',
  ReadyToRunClient: '',
  ClientStarting: '',
  Error: '',
};

export const buttonLabels: Readonly<Record<KnownLauncherState, string>> = {
  NeedsInstall: 'Instaluj',
  Idle: 'Graj',
  ClientRunning: 'Graj',
  Checking: 'Sprawdzanie gry',
  Downloading: 'Pobieranie',
  CopyingFiles: 'Kopiowanie plików',
  ReadyToRunClient: 'Graj',
  ClientStarting: 'Graj',
  Error: '',
};

export const clientPollIntervalMs = 3000;
// The check reports a new percentage every few files, and every repaint costs the engine, the
// window and the display a few milliseconds that the check then waits for; its bar is repainted
// at most this often.
export const checkProgressRepaintMs = 100;

export const checkFilesError = 'Error checking files:';
export const runGameError = 'Error running game:';
export const detectStateError = 'Error detecting launcher state:';

// States whose click runs the file check (ClientRunning only with `test_server` set).
const clickableStates: ReadonlySet<LauncherStateValue> = new Set([
  LauncherState.Idle,
  LauncherState.NeedsInstall,
  LauncherState.ClientRunning,
]);

// Events carry any text; one that stands in no table shows nothing.
function lookup(table: Readonly<Record<string, string>>, state: LauncherStateValue): string {
  return typeof state === 'string' && Object.hasOwn(table, state) ? table[state] : '';
}

export default function LauncherPanel() {
  const [launcherState, setLauncherStateValue] = useState<LauncherStateValue>('');
  const currentState = useRef<LauncherStateValue>('');
  const [progress, setProgress] = useState(0);
  // The first value after a quiet spell shows at once, the last of a spell at its end.
  const [showCheckProgress] = useState(() => throttle(setProgress, checkProgressRepaintMs));
  const [hovered, setHovered] = useState(false);
  const [speed, setSpeed] = useState('');
  const [size, setSize] = useState('');
  const [timeLeft, setTimeLeft] = useState('');
  const pollTimer = useRef<ReturnType<typeof setInterval> | null>(null);
  const mounted = useRef(false);

  // The ref holds the state as of the last setter call, for the click rules and the poll.
  // A change of state resets the progress here, in call order, so that a progress event that
  // follows the state at once (unpacking after CopyingFiles) is not lost to a later reset;
  // ReadyToRunClient keeps the check's last progress, also one still waiting for its repaint.
  const setLauncherState = useCallback(
    (state: LauncherStateValue) => {
      if (state !== currentState.current) {
        if (state === LauncherState.ReadyToRunClient) {
          showCheckProgress.flush();
        } else {
          showCheckProgress.cancel();
          setProgress(0);
        }
      }
      currentState.current = state;
      setLauncherStateValue(state);
    },
    [showCheckProgress],
  );

  const stopPoll = useCallback(() => {
    if (pollTimer.current !== null) {
      clearInterval(pollTimer.current);
      pollTimer.current = null;
    }
  }, []);

  const pollClientRunning = useCallback(async () => {
    let running: boolean;
    try {
      running = await invoke('is_client_running');
    } catch {
      return;
    }
    console.log('isRunning', running);
    if (running) return;
    stopPoll();
    // Only a watched client's end reopens the click rules; a check or launch started from
    // ClientRunning keeps its state.
    if (currentState.current === LauncherState.ClientRunning) setLauncherState(LauncherState.Idle);
  }, [setLauncherState, stopPoll]);

  const startPoll = useCallback(() => {
    if (!mounted.current || pollTimer.current !== null) return;
    pollTimer.current = setInterval(() => void pollClientRunning(), clientPollIntervalMs);
  }, [pollClientRunning]);

  const detectInitialState = useCallback(async (): Promise<LauncherStateValue> => {
    if (!(await fs.exists(gameFolder))) return LauncherState.NeedsInstall;
    const gameFiles = await fs.readDir(gameFolder);
    console.log('gameFiles', gameFiles);
    if (gameFiles.length === 0) return LauncherState.NeedsInstall;
    if (await invoke('is_client_running')) {
      console.log('setting interval');
      startPoll();
      return LauncherState.ClientRunning;
    }
    return LauncherState.Idle;
  }, [startPoll]);

  const launchGame = useCallback(async () => {
    setLauncherState(LauncherState.ClientStarting);
    const testServer = await readSetting('test_server');
    const razor = await readSetting('razor');
    console.log('test_server', testServer);
    try {
      await invoke('run_game', { testServer, razor });
      // A client already ran and the native side will not report its end: watch it.
      if (currentState.current === LauncherState.ClientRunning) startPoll();
    } catch (error) {
      console.error(runGameError, error);
      setLauncherState(LauncherState.Error);
    }
  }, [setLauncherState, startPoll]);

  const onPlayClick = async () => {
    const state = currentState.current;
    console.log('launcherState', state);
    if (!clickableStates.has(state)) return;
    if (state === LauncherState.ClientRunning && !isSet(await readSetting('test_server'))) return;
    const updater = new FileUpdater(showCheckProgress, setLauncherState);
    try {
      await updater.start();
    } catch (error) {
      console.error(checkFilesError, error);
      setLauncherState(LauncherState.Error);
    }
  };

  useShellEvent('updateLauncherState', setLauncherState);
  useShellEvent('downloadProgress', setProgress);
  useShellEvent('download_speed', setSpeed);
  useShellEvent('download_size', setSize);
  useShellEvent('time_left', setTimeLeft);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      stopPoll();
      showCheckProgress.cancel();
    };
  }, [stopPoll, showCheckProgress]);

  useOnce(() => {
    detectInitialState().then(setLauncherState, (error: unknown) => console.error(detectStateError, error));
  });

  // The state reaction (the progress reset is done by the setter).
  useEffect(() => {
    console.log('Launcher state changed: ', launcherState);
    if (launcherState === LauncherState.ReadyToRunClient) void launchGame();
  }, [launcherState, launchGame]);

  const clientRunning = launcherState === LauncherState.ClientRunning;
  const showDownloadPanel = hovered && speed !== '';

  return (
    // Its own stacking context keeps the status line and the download panel under the dialog.
    <div data-testid="launcher-panel" className="relative z-0">
      <PlayButton
        label={lookup(buttonLabels, launcherState)}
        progress={progress}
        clientRunning={clientRunning}
        onHoverChange={setHovered}
        onClick={() => void onPlayClick()}
      />
      {showDownloadPanel ? (
        <DownloadProgressPanel downloaded={size} downloadSpeed={speed} timeLeft={timeLeft} />
      ) : (
        launcherState !== '' && <StatusLine state={lookup(statusTexts, launcherState)} />
      )}
    </div>
  );
}
