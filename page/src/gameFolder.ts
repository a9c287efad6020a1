import { fs } from './shell';

// The game folder, relative to the application-data folder; the native side uses the same one.
export const gameFolder = 'Ultima Online - Morvane/';

export async function createGameDirIfNotExists(): Promise<void> {
  if (!(await fs.exists(gameFolder))) {
    await fs.mkdir(gameFolder, { recursive: true });
  }
}
