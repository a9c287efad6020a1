import axios, { type AxiosInstance } from 'axios';
import { osType } from './shell';
import { apiBaseUrl } from './deployment';

const platformNames: Readonly<Record<string, string>> = {
  Darwin: 'osx',
  Linux: 'linux',
  Windows_NT: 'win',
};

// The shard's name for the operating system; unknown names pass through unchanged.
export async function platformName(): Promise<string> {
  const type = await osType();
  return Object.hasOwn(platformNames, type) ? platformNames[type] : type;
}

// A new client for every request: base address and the `Platform` header, nothing else
// (no credentials, no time limit, no retry).
export async function createApiClient(): Promise<AxiosInstance> {
  const platform = await platformName();
  return axios.create({
    baseURL: apiBaseUrl,
    headers: { Platform: platform },
  });
}
