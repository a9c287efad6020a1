import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetShell, type FakeShell } from './fakeShell';
import { shard } from './fakeShard';
import { FileUpdater, gameFolder } from '../../src/FileUpdater';
import { platformName } from '../../src/ApiClient';

vi.mock('../../src/shell', async () => (await import('./fakeShell')).shellModule);
vi.mock('../../src/deployment', async () => (await import('./fakeShard')).deploymentModule);

const digestA = 'a'.repeat(64);
const digestB = 'b'.repeat(64);

let shell: FakeShell;

interface Run {
  progress: number[];
  states: string[];
  outcome: Promise<void>;
}

function run(): Run {
  const progress: number[] = [];
  const states: string[] = [];
  const updater = new FileUpdater(
    (value) => progress.push(value),
    (state) => states.push(state),
  );
  return { progress, states, outcome: updater.start() };
}

// Local game files with their digests, as the native side would list and hash them.
function localFiles(digests: Record<string, string>): void {
  shell.addFolder(gameFolder);
  shell.commands.get_files_in_game_folder = () => Object.keys(digests);
  shell.commands.calculate_sha256 = ({ filePath }) => {
    const digest = digests[filePath as string];
    if (digest === undefined) throw 'Could not open file';
    return digest;
  };
}

function mapOf(count: number, base: boolean) {
  const map: Record<string, { hash: string; base: boolean }> = {};
  for (let i = 0; i < count; i++) map[`file${i}.mul`] = { hash: digestA, base };
  return map;
}

beforeAll(() => shard.start());
afterAll(() => shard.stop());

beforeEach(() => {
  shell = resetShell();
  shard.requests = [];
  shard.answer({});
  shell.commands.download_files = () => null;
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('FileUpdater progress', () => {
  it.each([
    { name: 'an empty map', members: 0, expected: [0] },
    { name: 'a map of 3 members', members: 3, expected: [0, 33, 66, 100] },
    {
      name: 'a map of 200 members (nothing after the first member, 1 after the second)',
      members: 200,
      expected: [0, ...Array.from({ length: 100 }, (_, i) => i + 1)],
    },
  ])('$name', async ({ members, expected }) => {
    const map = mapOf(members, true);
    localFiles(Object.fromEntries(Object.keys(map).map((name) => [name, digestA])));
    shard.answer(map);

    const { progress, states, outcome } = run();
    await outcome;

    expect(progress).toEqual(expected);
    expect(states).toEqual(['Checking', 'ReadyToRunClient']);
    expect(shell.callsOf('calculate_sha256')).toHaveLength(members);
    expect(shell.callsOf('download_files')).toHaveLength(0);
  });

  it('truncates each percentage in double precision', async () => {
    // 29 / 100 * 100 is 28.999999999999996 in doubles: the 29th member repeats 28, so 29 is
    // never sent; 58 is skipped the same way.
    const map = mapOf(100, false);
    localFiles(Object.fromEntries(Object.keys(map).map((name) => [name, digestA])));
    shard.answer(map);
    const { progress, outcome } = run();
    await outcome;
    expect(progress).toContain(28);
    expect(progress).not.toContain(29);
    expect(progress).toContain(30);
    expect(progress).not.toContain(58);
    expect(progress).toHaveLength(1 + 98);
    expect(progress.at(-1)).toBe(100);
  });
});

describe('FileUpdater comparison', () => {
  it('hashes nothing when every member is present with base false, and is ready', async () => {
    localFiles({ 'a.mul': digestB, 'b.mul': digestB });
    shard.answer({ 'a.mul': { hash: digestA, base: false }, 'b.mul': { hash: digestA, base: false } });
    const { progress, states, outcome } = run();
    await outcome;
    expect(shell.callsOf('calculate_sha256')).toHaveLength(0);
    expect(progress).toEqual([0, 50, 100]);
    expect(states).toEqual(['Checking', 'ReadyToRunClient']);
  });

  it.each([
    { name: 'a matching digest', local: { 'a.mul': digestA }, record: { hash: digestA, base: true }, download: false },
    { name: 'a different digest', local: { 'a.mul': digestB }, record: { hash: digestA, base: true }, download: true },
    {
      name: 'an upper-case hash (never matches)',
      local: { 'a.mul': digestA },
      record: { hash: digestA.toUpperCase(), base: true },
      download: true,
    },
    { name: 'a hash that is not a text', local: { 'a.mul': digestA }, record: { hash: 5, base: true }, download: true },
    { name: 'a missing file', local: {}, record: { hash: digestA, base: false }, download: true },
    {
      name: 'a local path differing in letter case',
      local: { 'A.mul': digestA },
      record: { hash: digestA, base: true },
      download: true,
    },
    { name: 'base absent', local: { 'a.mul': digestB }, record: { hash: digestA }, download: false },
    { name: 'base 0', local: { 'a.mul': digestB }, record: { hash: digestA, base: 0 }, download: false },
    { name: 'base "yes"', local: { 'a.mul': digestB }, record: { hash: digestA, base: 'yes' }, download: true },
  ])('$name', async ({ local, record, download }) => {
    localFiles(local as Record<string, string>);
    shard.answer({ 'a.mul': record });
    const { states, outcome } = run();
    await outcome;
    if (download) {
      expect(shell.callsOf('download_files').map((call) => call.args)).toEqual([{ files: ['a.mul'] }]);
      expect(states).toEqual(['Checking', 'Downloading', 'Idle']);
    } else {
      expect(shell.callsOf('download_files')).toHaveLength(0);
      expect(states).toEqual(['Checking', 'ReadyToRunClient']);
    }
  });

  it('downloads an upper-case hash on every check', async () => {
    localFiles({ 'a.mul': digestA });
    shard.answer({ 'a.mul': { hash: digestA.toUpperCase(), base: true } });
    await run().outcome;
    await run().outcome;
    expect(shell.callsOf('download_files')).toHaveLength(2);
  });

  it('never hashes a missing file nor a local file without a member', async () => {
    localFiles({ 'extra.txt': digestA, 'b.mul': digestB });
    shard.answer({ 'a.mul': { hash: digestA, base: true }, 'b.mul': { hash: digestB, base: true } });
    await run().outcome;
    expect(shell.callsOf('calculate_sha256').map((call) => call.args)).toEqual([{ filePath: 'b.mul' }]);
    expect(shell.files.size).toBe(0);
  });

  it('keeps map order in the download list and hashes one file at a time', async () => {
    localFiles({ 'c.mul': digestB, 'a.mul': digestB });
    let inFlight = 0;
    let most = 0;
    shell.commands.calculate_sha256 = async () => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 5));
      inFlight -= 1;
      return digestB;
    };
    shard.answer({
      'c.mul': { hash: digestA, base: true },
      'b.mul': { hash: digestA, base: true },
      'a.mul': { hash: digestA, base: true },
    });
    await run().outcome;
    expect(most).toBe(1);
    expect(shell.callsOf('download_files')[0].args).toEqual({ files: ['c.mul', 'b.mul', 'a.mul'] });
  });

  it('creates a missing game folder, then downloads every member', async () => {
    shell.commands.get_files_in_game_folder = () => [];
    shard.answer({ 'a.mul': { hash: digestA, base: true }, 'Data/b.uop': { hash: digestA, base: false } });
    const log = vi.mocked(console.log);
    const { progress, states, outcome } = run();
    await outcome;
    expect(shell.folders.has('Ultima Online - Morvane')).toBe(true);
    expect(shell.callsOf('calculate_sha256')).toHaveLength(0);
    expect(log).toHaveBeenCalledWith('filesToUpdate', ['a.mul', 'Data/b.uop']);
    expect(progress).toEqual([0, 50, 100, 0]);
    expect(states).toEqual(['Checking', 'Downloading', 'Idle']);
  });

  it('stays in Downloading until download_files resolves', async () => {
    shell.commands.get_files_in_game_folder = () => [];
    shard.answer({ 'a.mul': { hash: digestA, base: true } });
    let finish: (value: null) => void = () => {};
    shell.commands.download_files = () => new Promise((resolve) => (finish = resolve));
    const { states, outcome } = run();
    await vi.waitFor(() => expect(states).toEqual(['Checking', 'Downloading']));
    finish(null);
    await outcome;
    expect(states).toEqual(['Checking', 'Downloading', 'Idle']);
  });

  it('asks for the map only after the listing has answered', async () => {
    shell.addFolder(gameFolder);
    let listed: (files: string[]) => void = () => {};
    shell.commands.get_files_in_game_folder = () => new Promise((resolve) => (listed = resolve));
    const { outcome } = run();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(shard.requests).toHaveLength(0);
    listed([]);
    await outcome;
    expect(shard.requests).toHaveLength(1);
  });
});

describe('FileUpdater map request', () => {
  it('sends one GET of uo_files/hashes/ with the Platform header "win"', async () => {
    localFiles({});
    await run().outcome;
    expect(shard.requests).toEqual([{ method: 'GET', url: '/uo_files/hashes/', platform: 'win' }]);
  });

  it.each([
    { name: 'status 404', body: '{}', status: 404 },
    { name: 'status 500', body: '{}', status: 500 },
    { name: 'a body that is not JSON', body: 'Service unavailable', status: 200 },
    { name: 'an array', body: '[]', status: 200 },
    { name: 'null', body: 'null', status: 200 },
    { name: 'a member that is not an object', body: '{"a.mul": "abc"}', status: 200 },
    { name: 'a member that is null', body: '{"a.mul": null}', status: 200 },
  ])('fails the check on $name, downloading nothing', async ({ body, status }) => {
    localFiles({ 'a.mul': digestA });
    shard.answer(body, status);
    const { states, outcome } = run();
    await expect(outcome).rejects.toBeDefined();
    expect(states).toEqual(['Checking']);
    expect(shell.callsOf('calculate_sha256')).toHaveLength(0);
    expect(shell.callsOf('download_files')).toHaveLength(0);
  });

  it.each([
    { name: 'the listing', command: 'get_files_in_game_folder' },
    { name: 'a digest', command: 'calculate_sha256' },
    { name: 'the download', command: 'download_files' },
  ])('fails when $name is rejected', async ({ command }) => {
    localFiles({ 'a.mul': digestA });
    shard.answer({ 'a.mul': { hash: digestB, base: true } });
    shell.commands[command] = () => {
      throw 'Error reading file';
    };
    await expect(run().outcome).rejects.toBe('Error reading file');
  });
});

describe('platformName', () => {
  it.each([
    ['Windows_NT', 'win'],
    ['Linux', 'linux'],
    ['Darwin', 'osx'],
    ['FreeBSD', 'FreeBSD'],
    ['constructor', 'constructor'],
  ])('%s gives %s', async (os, expected) => {
    shell.osName = os;
    expect(await platformName()).toBe(expected);
  });
});
