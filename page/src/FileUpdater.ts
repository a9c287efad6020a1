import { invoke } from './shell';
import { createApiClient } from './ApiClient';
import { createGameDirIfNotExists } from './gameFolder';
import { isPlainObject } from './isPlainObject';
import { isSet } from './isSet';
import { LauncherState, type SetLauncherState, type UpdateProgress } from './LauncherState';

// The folder that the check brings up to date.
export { gameFolder } from './gameFolder';

export const fileMapPath = 'uo_files/hashes/';

export const fileMapNotObjectError = 'The shard file map is not a JSON object';
export const fileRecordNotObjectError = 'The shard file map holds a record that is not an object: ';

export interface RemoteFileRecord {
  hash?: unknown;
  base?: unknown;
  [other: string]: unknown;
}

export type RemoteFileMap = Record<string, RemoteFileRecord>;

// Anything but an object of records is refused: a guess could download or skip the wrong files.
function checkedFileMap(body: unknown): RemoteFileMap {
  if (!isPlainObject(body)) throw new Error(fileMapNotObjectError);
  for (const [name, record] of Object.entries(body)) {
    if (!isPlainObject(record)) throw new Error(fileRecordNotObjectError + name);
  }
  return body as RemoteFileMap;
}

// Brings the game folder up to date with the shard's file map; one instance serves one click.
export class FileUpdater {
  private readonly updateProgress: UpdateProgress;
  private readonly setLauncherState: SetLauncherState;

  constructor(updateProgress: UpdateProgress, setLauncherState: SetLauncherState) {
    this.updateProgress = updateProgress;
    this.setLauncherState = setLauncherState;
  }

  async start(): Promise<void> {
    this.setLauncherState(LauncherState.Checking);
    const files = await this.getFilesForUpdate();
    if (files.length === 0) {
      this.setLauncherState(LauncherState.ReadyToRunClient);
    } else {
      await this.downloadFiles(files);
    }
  }

  async getFilesForUpdate(): Promise<string[]> {
    this.updateProgress(0);
    await this.createGameDirIfNotExists();
    return this.getGameFilesToDownload();
  }

  async createGameDirIfNotExists(): Promise<void> {
    await createGameDirIfNotExists();
  }

  async getGameFilesToDownload(): Promise<string[]> {
    const local = new Set(await this.getCurrentGameFiles());
    const map = await this.getFileHashes();
    const members = Object.entries(map);
    const count = members.length;
    let done = 0;
    let last = 0;
    const list: string[] = [];
    // One digest at a time, in map order; only present files that must be verified are hashed.
    for (const [name, record] of members) {
      if (!local.has(name)) {
        list.push(name);
      } else if (isSet(record.base)) {
        const digest = await invoke('calculate_sha256', { filePath: name });
        if (typeof record.hash !== 'string' || digest !== record.hash) list.push(name);
      }
      done += 1;
      const progress = Math.trunc((done / count) * 100);
      if (progress !== last) {
        last = progress;
        this.updateProgress(progress);
      }
    }
    return list;
  }

  async getCurrentGameFiles(): Promise<string[]> {
    return invoke('get_files_in_game_folder');
  }

  async getFileHashes(): Promise<RemoteFileMap> {
    const client = await createApiClient();
    const response = await client.get<unknown>(fileMapPath);
    return checkedFileMap(response.data);
  }

  async downloadFiles(files: string[]): Promise<void> {
    console.log('filesToUpdate', files);
    this.updateProgress(0);
    this.setLauncherState(LauncherState.Downloading);
    await invoke('download_files', { files });
    this.setLauncherState(LauncherState.Idle);
  }
}
