// Injected before the page's scripts: a fake of the launcher shell's page interface with an
// installed game, no running client, and every window operation recorded in window.__shellOps.
(() => {
  const files = new Map([['app-settings.json', '{\n  "test_server": false,\n  "razor": true\n}']]);
  const folders = new Set(['Ultima Online - Morvane', 'Ultima Online - Morvane/ClassicUO']);
  const ops = [];
  const listeners = new Map();
  let nextId = 1;
  const trim = (path) => String(path).replace(/\/+$/, '');
  const commands = {
    is_client_running: () => false,
    get_files_in_game_folder: () => ['ClassicUO/ClassicUO.exe'],
    calculate_sha256: () => '0'.repeat(64),
    download_files: () => null,
    run_game: () => new Promise(() => {}),
  };
  const operations = {
    'fs.exists': ({ path }) => folders.has(trim(path)) || files.has(trim(path)),
    'fs.readDir': ({ path }) => {
      const prefix = trim(path) + '/';
      return [...folders]
        .filter((f) => f.startsWith(prefix) && !f.slice(prefix.length).includes('/'))
        .map((f) => ({ name: f.slice(prefix.length), isDirectory: true, isFile: false }));
    },
    'fs.mkdir': ({ path }) => {
      folders.add(trim(path));
      return null;
    },
    'fs.readTextFile': ({ path }) => {
      if (!files.has(path)) throw `no such file: ${path}`;
      return files.get(path);
    },
    'fs.writeTextFile': ({ path, contents }) => {
      files.set(path, contents);
      return null;
    },
    'os.type': () => 'Windows_NT',
    'window.minimize': () => null,
    'window.close': () => null,
    'window.setSize': () => null,
    'window.scaleFactor': () => window.devicePixelRatio,
    'window.innerSize': () => ({
      width: window.innerWidth * window.devicePixelRatio,
      height: window.innerHeight * window.devicePixelRatio,
    }),
  };
  window.__shellOps = ops;
  window.__MORVANE__ = {
    async request(kind, name, args) {
      ops.push(kind === 'op' ? name : `invoke ${name}`);
      const table = kind === 'op' ? operations : commands;
      if (!table[name]) throw `command ${name} not found`;
      return table[name](args ?? {});
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
  };
  window.__emit = (event, payload) => {
    for (const { event: name, handler } of listeners.values()) if (name === event) handler(payload);
  };
})();
