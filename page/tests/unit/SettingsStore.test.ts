import { beforeEach, describe, expect, it, vi } from 'vitest';
import { resetShell, type FakeShell } from './fakeShell';
import { defaultSettings, formatSettings, readSetting, settingsFile } from '../../src/SettingsStore';

vi.mock('../../src/shell', async () => (await import('./fakeShell')).shellModule);

let shell: FakeShell;

beforeEach(() => {
  shell = resetShell();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('readSetting', () => {
  it.each([
    { name: 'no file', file: undefined, key: 'razor', value: true, message: true },
    { name: 'an empty file', file: '', key: 'test_server', value: false, message: false },
    { name: 'text that is not JSON', file: '{test_server: true', key: 'test_server', value: false, message: true },
    { name: 'JSON that is not an object', file: '[true]', key: 'razor', value: true, message: true },
    { name: 'a missing key', file: '{"test_server": true}', key: 'razor', value: true, message: false },
    { name: 'a stored boolean', file: '{"test_server": true}', key: 'test_server', value: true, message: false },
    { name: 'a stored string, unchanged', file: '{"razor": "yes"}', key: 'razor', value: 'yes', message: false },
    { name: 'a stored null, unchanged', file: '{"razor": null}', key: 'razor', value: null, message: false },
    { name: 'a stored number, unchanged', file: '{"test_server": 0}', key: 'test_server', value: 0, message: false },
  ] as const)('$name', async ({ file, key, value, message }) => {
    if (file !== undefined) shell.addFile(settingsFile, file);
    expect(await readSetting(key)).toEqual(value);
    if (message) expect(console.error).toHaveBeenCalledWith('Error reading settings:', expect.anything());
    else expect(console.error).not.toHaveBeenCalled();
  });

  it('reads the file anew on every call', async () => {
    shell.addFile(settingsFile, '{"test_server": false}');
    expect(await readSetting('test_server')).toBe(false);
    shell.files.set(settingsFile, '{"test_server": true}');
    expect(await readSetting('test_server')).toBe(true);
  });
});

describe('the written form', () => {
  it('writes the defaults as four lines without a final line break', () => {
    expect(formatSettings(defaultSettings)).toBe('{\n  "test_server": false,\n  "razor": true\n}');
  });

  it('puts test_server and razor first, then the other members in read order, nested two spaces deeper', () => {
    const read = JSON.parse('{"zeta": [1, {"a": null}], "razor": false, "alpha": {}, "test_server": true, "beta": "x"}');
    expect(formatSettings(read)).toBe(
      [
        '{',
        '  "test_server": true,',
        '  "razor": false,',
        '  "zeta": [',
        '    1,',
        '    {',
        '      "a": null',
        '    }',
        '  ],',
        '  "alpha": {},',
        '  "beta": "x"',
        '}',
      ].join('\n'),
    );
  });

  it('fills a missing key with its default', () => {
    expect(formatSettings({ test_server: true })).toBe('{\n  "test_server": true,\n  "razor": true\n}');
  });
});
