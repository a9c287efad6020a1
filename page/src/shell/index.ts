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

export interface ShellEvent<T> {
  event: string;
  payload: T;
}
export type UnlistenFn = () => void;

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().request('invoke', command, args) as Promise<T>;
}

export async function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<UnlistenFn> {
  const b = bridge();
  const id = b.listen(event, (payload) => handler({ event, payload: payload as T }));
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
