// The launcher's phase, shared with the native side as the payload of "updateLauncherState".
export const LauncherState = {
  Idle: 'Idle',
  ReadyToRunClient: 'ReadyToRunClient',
  Checking: 'Checking',
  NeedsInstall: 'NeedsInstall',
  Downloading: 'Downloading',
  CopyingFiles: 'CopyingFiles',
  ClientStarting: 'ClientStarting',
  ClientRunning: 'ClientRunning',
  Error: 'Error',
} as const;

export type KnownLauncherState = (typeof LauncherState)[keyof typeof LauncherState];

// Events may carry any text; the empty text means "no state yet".
export type LauncherStateValue = KnownLauncherState | (string & {});

export type SetLauncherState = (state: LauncherStateValue) => void;
export type UpdateProgress = (progress: number) => void;
