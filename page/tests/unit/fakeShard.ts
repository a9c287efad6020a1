// A loopback stand-in for the shard API's file-map request, answering cross-origin requests as
// the real server must (preflight, the `Platform` header).
import http from 'node:http';
import type { AddressInfo } from 'node:net';

export interface MapRequest {
  method: string;
  url: string;
  platform: string | undefined;
}

export class FakeShard {
  status = 200;
  body: string = '{}';
  requests: MapRequest[] = [];
  private server: http.Server | null = null;
  base = '';

  answer(map: unknown, status = 200): void {
    this.body = typeof map === 'string' ? map : JSON.stringify(map);
    this.status = status;
  }

  async start(): Promise<void> {
    this.server = http.createServer((request, response) => {
      response.setHeader('Access-Control-Allow-Origin', '*');
      response.setHeader('Access-Control-Allow-Headers', 'Platform');
      response.setHeader('Access-Control-Allow-Methods', 'GET');
      if (request.method === 'OPTIONS') {
        response.writeHead(204);
        response.end();
        return;
      }
      const platform = request.headers['platform'];
      this.requests.push({
        method: request.method ?? '',
        url: request.url ?? '',
        platform: Array.isArray(platform) ? platform.join(',') : platform,
      });
      if (request.url !== '/uo_files/hashes/') {
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('not found');
        return;
      }
      response.writeHead(this.status, { 'Content-Type': 'application/json' });
      response.end(this.body);
    });
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', resolve));
    const { port } = this.server.address() as AddressInfo;
    this.base = `http://127.0.0.1:${port}/`;
  }

  async stop(): Promise<void> {
    if (!this.server) return;
    await new Promise<void>((resolve) => this.server!.close(() => resolve()));
    this.server = null;
  }
}

export const shard = new FakeShard();

// Stands in for the build-time deployment values.
export const deploymentModule = {
  get apiBaseUrl() {
    return shard.base;
  },
  siteUrl: 'https://site.example',
  forumUrl: 'https://forum.example',
};
