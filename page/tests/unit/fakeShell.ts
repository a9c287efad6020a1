// A fake of the page interface of the launcher shell: an in-memory application-data folder,
// scripted native commands, events the test emits, and a recorded window.
import type { DirEntry, ShellEvent, Size, UnlistenFn } from '../../src/shell';

type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

function trimSlashes(path: string): string {
  return path.replace(/\/+$/, '');
}

function parentOf(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

export class FakeShell {
  files = new Map<string, string>();
  folders = new Set<string>();
  commands: Record<string, CommandHandler> = {};
  calls: Call[] = [];
  windowOps: string[] = [];
  sizes: Size[] = [];
  osName = 'Windows_NT';
  scaleFactor = 1;
  innerSize: Size = { width: 714, height: 505 };
  failWrites = false;
  private listeners = new Map<string, Set<(event: ShellEvent<unknown>) => void>>();

  // Folder listing helpers for tests.
  addFolder(path: string): void {
    let folder = trimSlashes(path);
    while (folder !== '') {
      this.folders.add(folder);
      folder = parentOf(folder);
    }
  }

  addFile(path: string, contents = ''): void {
    this.addFolder(parentOf(path));
    this.files.set(path, contents);
  }

  callsOf(name: string): Call[] {
    return this.calls.filter((call) => call.name === name);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ event, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  readonly module = {
    invoke: async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
      this.calls.push({ name: command, args });
      const handler = this.commands[command];
      if (!handler) throw `command ${command} not found`;
      return (await handler(args)) as T;
    },
    listen: async <T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> => {
      const set = this.listeners.get(event) ?? new Set();
      const entry = handler as (event: ShellEvent<unknown>) => void;
      set.add(entry);
      this.listeners.set(event, set);
      return () => {
        set.delete(entry);
      };
    },
    fs: {
      exists: async (path: string) => {
        const key = trimSlashes(path);
        return this.folders.has(key) || this.files.has(key);
      },
      readDir: async (path: string): Promise<DirEntry[]> => {
        const key = trimSlashes(path);
        if (!this.folders.has(key)) throw `no such folder: ${path}`;
        const prefix = key + '/';
        const entries: DirEntry[] = [];
        for (const folder of this.folders) {
          if (folder.startsWith(prefix) && !folder.slice(prefix.length).includes('/'))
            entries.push({ name: folder.slice(prefix.length), isDirectory: true, isFile: false });
        }
        for (const file of this.files.keys()) {
          if (file.startsWith(prefix) && !file.slice(prefix.length).includes('/'))
            entries.push({ name: file.slice(prefix.length), isDirectory: false, isFile: true });
        }
        return entries;
      },
      mkdir: async (path: string, options: { recursive?: boolean } = {}) => {
        const key = trimSlashes(path);
        if (!options.recursive && parentOf(key) !== '' && !this.folders.has(parentOf(key)))
          throw `no parent folder: ${path}`;
        this.addFolder(key);
        return null;
      },
      readTextFile: async (path: string) => {
        const contents = this.files.get(path);
        if (contents === undefined) throw `no such file: ${path}`;
        return contents;
      },
      writeTextFile: async (path: string, contents: string) => {
        if (this.failWrites) throw `cannot write: ${path}`;
        this.files.set(path, contents);
        return null;
      },
    },
    osType: async () => this.osName,
    currentWindow: {
      minimize: async () => {
        this.windowOps.push('minimize');
        return null;
      },
      close: async () => {
        this.windowOps.push('close');
        return null;
      },
      setSize: async (size: Size) => {
        this.sizes.push(size);
        return null;
      },
      scaleFactor: async () => this.scaleFactor,
      innerSize: async () => this.innerSize,
    },
    dragRegionAttribute: 'data-shell-drag-region',
  };
}

// One fake per test; the mocked module forwards to whichever is current.
let current = new FakeShell();

export function resetShell(): FakeShell {
  current = new FakeShell();
  return current;
}

export const shellModule = {
  invoke: (...args: Parameters<FakeShell['module']['invoke']>) => current.module.invoke(...args),
  listen: (...args: Parameters<FakeShell['module']['listen']>) => current.module.listen(...args),
  fs: {
    exists: (path: string) => current.module.fs.exists(path),
    readDir: (path: string) => current.module.fs.readDir(path),
    mkdir: (path: string, options?: { recursive?: boolean }) => current.module.fs.mkdir(path, options),
    readTextFile: (path: string) => current.module.fs.readTextFile(path),
    writeTextFile: (path: string, contents: string) => current.module.fs.writeTextFile(path, contents),
  },
  osType: () => current.module.osType(),
  currentWindow: {
    minimize: () => current.module.currentWindow.minimize(),
    close: () => current.module.currentWindow.close(),
    setSize: (size: Size) => current.module.currentWindow.setSize(size),
    scaleFactor: () => current.module.currentWindow.scaleFactor(),
    innerSize: () => current.module.currentWindow.innerSize(),
  },
  dragRegionAttribute: 'data-shell-drag-region',
};
