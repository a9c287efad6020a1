import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// Deployment values come from the environment at build time; the defaults match the top-level
// CMake settings (the local demo shard).
const defaults = {
  MORVANE_API_BASE_URL: 'http://127.0.0.1:47830/',
  MORVANE_SITE_URL: 'https://morvane.pl',
  MORVANE_FORUM_URL: 'https://forum.morvane.pl',
} as const;

type SettingName = keyof typeof defaults;

function setting(name: SettingName): string {
  const value = process.env[name];
  return value !== undefined && value !== '' ? value : defaults[name];
}

function webAddress(name: SettingName): string {
  const value = setting(name);
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${name} is not an absolute address: ${value}`);
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    throw new Error(`${name} must be an http or https address: ${value}`);
  }
  return value;
}

const apiBaseUrl = webAddress('MORVANE_API_BASE_URL');
if (!apiBaseUrl.endsWith('/')) {
  throw new Error(`MORVANE_API_BASE_URL must end with /: ${apiBaseUrl}`);
}

// A page whose shard speaks HTTPS connects over nothing else: its policy lets the web engine
// refuse a redirect to plain http before the request goes out, whatever the address (the engine's
// own mixed-content rule lets loopback http through). A plain http shard (the demo's) may still
// send the page on to http or https.
const tlsOnlyConnectPolicy = "connect-src 'self' https:";

function connectOnlyOverTls(baseUrl: string): Plugin {
  return {
    name: 'morvane-connect-only-over-tls',
    transformIndexHtml() {
      if (new URL(baseUrl).protocol !== 'https:') return [];
      return [
        {
          tag: 'meta',
          attrs: { 'http-equiv': 'Content-Security-Policy', content: tlsOnlyConnectPolicy },
          injectTo: 'head-prepend',
        },
      ];
    },
  };
}

export default defineConfig({
  plugins: [react(), connectOnlyOverTls(apiBaseUrl)],
  define: {
    __MORVANE_API_BASE_URL__: JSON.stringify(apiBaseUrl),
    __MORVANE_SITE_URL__: JSON.stringify(webAddress('MORVANE_SITE_URL')),
    __MORVANE_FORUM_URL__: JSON.stringify(webAddress('MORVANE_FORUM_URL')),
  },
  build: {
    // The shell serves the build from data compiled into the executable: one flat assets folder.
    assetsDir: 'assets',
    sourcemap: false,
  },
});
