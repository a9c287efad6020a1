// Runs the page-interface checks and writes their outcome to probe-result.json in the
// application-data folder, where the test reads it.
const shell = window.__MORVANE__;
const invoke = (name, args = {}) => shell.request('invoke', name, args);
const op = (name, args = {}) => shell.request('op', name, args);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const results = {};

// A later start of the probe hands its arguments over; what reaches this page is kept for the test.
shell.listen('single-instance', (payload) =>
  op('fs.writeTextFile', { path: 'single-instance.json', contents: JSON.stringify(payload) }),
);
const NOT_REJECTED = Symbol('resolved');

async function rejection(promise) {
  try {
    await promise;
    return NOT_REJECTED;
  } catch (value) {
    return value;
  }
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function expectRejection(promise, expected) {
  const value = await rejection(promise);
  expect(value !== NOT_REJECTED, 'resolved instead of rejecting');
  expect(typeof value === 'string', `rejected with ${typeof value}, not a string`);
  if (expected instanceof RegExp) expect(expected.test(value), `rejected with ${JSON.stringify(value)}`);
  else expect(value === expected, `rejected with ${JSON.stringify(value)}`);
  return value;
}

function nextEvent(name, timeoutMs) {
  return new Promise((resolve, reject) => {
    const id = shell.listen(name, (payload) => {
      shell.unlisten(id);
      resolve(payload);
    });
    setTimeout(() => reject(new Error(`no ${name} within ${timeoutMs} ms`)), timeoutMs);
  });
}

async function check(name, body) {
  try {
    results[name] = { ok: true, detail: (await body()) ?? null };
  } catch (error) {
    results[name] = { ok: false, detail: String(error && error.stack ? `${error}\n${error.stack}` : error) };
  }
}

await check('unknown_command', () => expectRejection(invoke('no_such_command'), 'command no_such_command not found'));

await check('command_argument_refused', () =>
  expectRejection(
    invoke('calculate_sha256', { filePath: 5 }),
    'invalid args `filePath` for command `calculate_sha256`: invalid type: integer `5`, expected a string',
  ),
);

await check('game_files_listed', async () => {
  const files = await invoke('get_files_in_game_folder');
  expect(Array.isArray(files), 'not an array');
  const sorted = [...files].sort();
  expect(JSON.stringify(sorted) === JSON.stringify(['a.txt', 'sub/b.mul']), `listed ${JSON.stringify(files)}`);
  return files;
});

await check('files_inside_app_data', async () => {
  expect((await op('fs.exists', { path: 'probe/deep' })) === false, 'exists before mkdir');
  await op('fs.mkdir', { path: 'probe/deep', recursive: true });
  await op('fs.mkdir', { path: 'probe/deep', recursive: true });
  await expectRejection(op('fs.mkdir', { path: 'probe/deep', recursive: false }), /^failed to create folder probe\/deep: /);
  const text = 'zażółć "gęślą"\n';
  expect((await op('fs.writeTextFile', { path: 'probe/deep/x.txt', contents: text })) === null, 'write reply');
  expect((await op('fs.readTextFile', { path: 'probe/deep/x.txt' })) === text, 'read back');
  expect((await op('fs.exists', { path: 'probe/deep/x.txt' })) === true, 'exists after write');
  const entries = await op('fs.readDir', { path: 'probe' });
  const [deep] = entries;
  expect(
    entries.length === 1 && deep.name === 'deep' && deep.isDirectory === true && deep.isFile === false,
    `listed ${JSON.stringify(entries)}`,
  );
  await expectRejection(op('fs.readTextFile', { path: 'probe/missing.txt' }), /^failed to read probe\/missing.txt: /);
});

await check('files_outside_app_data_refused', async () => {
  const refused = [
    ['fs.readTextFile', { path: '/etc/hostname' }],
    ['fs.exists', { path: '/etc' }],
    ['fs.writeTextFile', { path: '../outside.txt', contents: 'x' }],
    ['fs.readDir', { path: 'probe/../..' }],
    ['fs.readTextFile', { path: 'escape/secret.txt' }],
    ['fs.writeTextFile', { path: 'escape/new.txt', contents: 'x' }],
    ['fs.writeTextFile', { path: 'dangling', contents: 'x' }],
    ['fs.mkdir', { path: 'escape/sub', recursive: true }],
  ];
  for (const [name, args] of refused) await expectRejection(op(name, args), `forbidden path: ${args.path}`);
});

await check('os_type', async () => {
  const type = await op('os.type');
  expect(type === 'Linux', `os type ${type}`);
});

await check('window_queries', async () => {
  const scale = await op('window.scaleFactor');
  const size = await op('window.innerSize');
  expect(typeof scale === 'number' && scale >= 1, `scale ${scale}`);
  expect(size.width === 714 * scale && size.height === 505 * scale, `inner size ${JSON.stringify(size)}`);
  return { scale, size };
});

await check('unknown_operation', () => expectRejection(op('fs.remove', { path: 'x' }), 'operation fs.remove not found'));

await check('worker_event_reaches_listener', async () => {
  const payload = { n: 1, text: 'zażółć "x" </script>\u2028' };
  const arrived = nextEvent('probe-event', 10000);
  const fromWorker = await invoke('probe_emit_from_worker', { event: 'probe-event', payload });
  expect(fromWorker === true, 'emitted on the main thread');
  const received = await arrived;
  expect(JSON.stringify(received) === JSON.stringify(payload), `received ${JSON.stringify(received)}`);
});

await check('unlisten_stops_delivery', async () => {
  let calls = 0;
  const id = shell.listen('probe-quiet', () => calls++);
  shell.unlisten(id);
  const other = nextEvent('probe-quiet', 10000);
  await invoke('probe_emit_from_worker', { event: 'probe-quiet', payload: 'x' });
  await other;
  expect(calls === 0, `unlistened handler ran ${calls} times`);
});

await check('open_address', async () => {
  await op('shell.open', { url: 'mailto:someone@morvane.pl' });
  await expectRejection(op('shell.open', { url: 'ftp://morvane.pl/file' }), 'address not allowed: ftp://morvane.pl/file');
  await expectRejection(op('shell.open', { url: 'javascript:alert(1)' }), 'address not allowed: javascript:alert(1)');
  // Clicks on new-window links: the web one opens outside, the ftp one nowhere.
  document.getElementById('web').click();
  document.getElementById('ftp').click();
  expect(window.open('https://morvane.pl/') === null, 'window.open made a window');
});

await check('page_stays_on_its_origin', async () => {
  const before = location.href;
  document.getElementById('away').click();
  await sleep(500);
  expect(location.href === before, `navigated to ${location.href}`);
  return location.origin;
});

await check('cross_origin_request', async () => {
  const { api } = JSON.parse(await op('fs.readTextFile', { path: 'probe-config.json' }));
  const response = await fetch(`${api}uo_files/hashes/`, { headers: { Platform: 'win' } });
  expect(response.ok, `status ${response.status}`);
  const body = await response.json();
  expect(body.platform === 'win', `server saw ${JSON.stringify(body)}`);
  return body;
});

document.getElementById('close').addEventListener('click', () => op('window.close'));
await op('fs.writeTextFile', { path: 'probe-result.json', contents: JSON.stringify(results, null, 2) });
