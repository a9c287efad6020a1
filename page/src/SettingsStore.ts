import { fs } from './shell';
import { isPlainObject } from './isPlainObject';

export const settingsFile = 'app-settings.json';

export const defaultSettings = {
  test_server: false,
  razor: true,
} as const;

export type SettingKey = keyof typeof defaultSettings;

// The file's object: the two keys may hold any JSON value, other members travel along.
export type SettingsValues = Record<string, unknown>;

export const readSettingError = 'Error reading settings:';

export class SettingsNotObjectError extends Error {
  constructor() {
    super('The settings file does not hold a JSON object');
  }
}

// Parses the file's text; anything but a JSON object is refused.
export function parseSettings(text: string): SettingsValues {
  const parsed: unknown = JSON.parse(text);
  if (!isPlainObject(parsed)) throw new SettingsNotObjectError();
  return parsed;
}

// Reads the file anew on every call, so it sees the last saved state; never fails.
export async function readSetting(key: SettingKey): Promise<unknown> {
  try {
    const text = await fs.readTextFile(settingsFile);
    if (text === '') return defaultSettings[key];
    const settings = parseSettings(text);
    return Object.hasOwn(settings, key) ? settings[key] : defaultSettings[key];
  } catch (error) {
    console.error(readSettingError, error);
    return defaultSettings[key];
  }
}

// The written form: two-space indentation, `test_server` and `razor` first, the other members in
// the order they were read, no line break at the end.
export function formatSettings(values: SettingsValues): string {
  const merged: SettingsValues = { ...defaultSettings, ...values };
  const keys = [
    'test_server',
    'razor',
    ...Object.keys(merged).filter((key) => key !== 'test_server' && key !== 'razor'),
  ];
  const lines = keys.map((key) => {
    const value = JSON.stringify(merged[key], null, 2).replace(/\n/g, '\n  ');
    return `  ${JSON.stringify(key)}: ${value}`;
  });
  return `{\n${lines.join(',\n')}\n}`;
}

export async function writeSettings(values: SettingsValues): Promise<void> {
  await fs.writeTextFile(settingsFile, formatSettings(values));
}
