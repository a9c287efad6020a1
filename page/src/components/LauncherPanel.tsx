import { LauncherState, type KnownLauncherState, type LauncherStateValue } from '../LauncherState';
import { useLauncher } from '../hooks/useLauncher';
import StatusLine from './StatusLine';
import DownloadProgressPanel from './DownloadProgressPanel';
import PlayButton from './PlayButton';

// The interval at which the check's bar is repainted.
export { checkProgressRepaintMs } from '../hooks/useLauncher';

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

// Events carry any text; one that stands in no table shows nothing.
function lookup(table: Readonly<Record<string, string>>, state: LauncherStateValue): string {
  return typeof state === 'string' && Object.hasOwn(table, state) ? table[state] : '';
}

export default function LauncherPanel() {
  const { launcherState, progress, hovered, speed, size, timeLeft, click, setHovered } = useLauncher();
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
        onClick={click}
      />
      {showDownloadPanel ? (
        <DownloadProgressPanel downloaded={size} downloadSpeed={speed} timeLeft={timeLeft} />
      ) : (
        launcherState !== '' && <StatusLine state={lookup(statusTexts, launcherState)} />
      )}
    </div>
  );
}
