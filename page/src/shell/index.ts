// The page side of the launcher shell: native commands, events, app-data file access, the
// operating-system type and the page's own window. The shell injects `window.__MORVANE__` before
// any page script runs; everything here is a thin typed layer over it.

export interface NativeBridge {
  // One request to the shell. `kind` "invoke" runs a native command; "op" one of the shell's own
  // operations (fs.*, window.*, os.type). Resolves with the JSON reply, rejects with the rejection
  // value itself (a string for command failures).
  request(kind: 'invoke' | 'op', name: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    __MORVANE__?: NativeBridge;
  }
}

function bridge(): NativeBridge {
  const b = window.__MORVANE__;
  if (!b) throw new Error('launcher shell interface is not available');
  return b;
}

type NoArguments = Record<string, never>;

// The native commands: the arguments each takes and what it answers. A name or an argument that
// is not here fails the type check.
export interface Commands {
  get_files_in_game_folder: { args: NoArguments; reply: string[] };
  calculate_sha256: { args: { filePath: string }; reply: string };
  download_files: { args: { files: string[] }; reply: null };
  // The stored settings go as they are; the native side refuses a value that is not a boolean.
  run_game: { args: { testServer: unknown; razor: unknown }; reply: null };
  is_client_running: { args: NoArguments; reply: boolean };
}
export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandReply<C extends CommandName> = Commands[C]['reply'];

// The events that the native side sends to the page, with their payloads.
export interface Events {
  updateLauncherState: string;
  downloadProgress: number;
  download_speed: string;
  download_size: string;
  time_left: string;
}
export type EventName = keyof Events;

export interface ShellEvent<T> {
  event: string;
  payload: T;
}
export type UnlistenFn = () => void;

// Commands without arguments are called with none. (The optional form is what a name outside the
// map meets, so that the type check reports the name rather than a count of arguments.)
type InvokeArguments<C extends CommandName> =
  CommandArgs<C> extends NoArguments
    ? []
    : NoArguments extends CommandArgs<C>
      ? [args?: CommandArgs<C>]
      : [args: CommandArgs<C>];

export function invoke<C extends CommandName>(
  command: C,
  ...[args]: InvokeArguments<C>
): Promise<CommandReply<C>> {
  return bridge().request('invoke', command, args ?? {}) as Promise<CommandReply<C>>;
}

export async function listen<E extends EventName>(
  event: E,
  handler: (event: ShellEvent<Events[E]>) => void,
): Promise<UnlistenFn> {
  const b = bridge();
  const id = b.listen(event, (payload) => handler({ event, payload: payload as Events[E] }));
  return () => b.unlisten(id);
}

function op<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().request('op', name, args) as Promise<T>;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
}

// File access relative to the application-data folder; the shell refuses paths that lead outside.
export const fs = {
  exists: (path: string) => op<boolean>('fs.exists', { path }),
  readDir: (path: string) => op<DirEntry[]>('fs.readDir', { path }),
  mkdir: (path: string, options: { recursive?: boolean } = {}) =>
    op<null>('fs.mkdir', { path, recursive: options.recursive ?? false }),
  readTextFile: (path: string) => op<string>('fs.readTextFile', { path }),
  writeTextFile: (path: string, contents: string) => op<null>('fs.writeTextFile', { path, contents }),
};

// "Linux", "Windows_NT" or "Darwin".
export const osType = () => op<string>('os.type');

export interface Size {
  width: number;
  height: number;
}

// The page's own window.
export const currentWindow = {
  minimize: () => op<null>('window.minimize'),
  close: () => op<null>('window.close'),
  // Logical pixels.
  setSize: (size: Size) => op<null>('window.setSize', { width: size.width, height: size.height }),
  scaleFactor: () => op<number>('window.scaleFactor'),
  // Physical pixels.
  innerSize: () => op<Size>('window.innerSize'),
};

// The attribute that marks the element whose own presses move the window.
export const dragRegionAttribute = 'data-shell-drag-region';
