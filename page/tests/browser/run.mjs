// Browser test of the built page: headless Chromium at the window's size (714 × 505) with a fake
// shell interface. Keeps screenshots under the artefacts folder and checks the layout's geometry.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values: options } = parseArgs({
  options: {
    dist: { type: 'string' },
    artifacts: { type: 'string' },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
  },
});
if (!options.dist || !options.artifacts) {
  console.error('usage: run.mjs --dist DIR --artifacts DIR [--chromium PATH]');
  process.exit(2);
}
const distDir = path.resolve(options.dist);
const artifactsDir = path.resolve(options.artifacts);
fs.mkdirSync(artifactsDir, { recursive: true });

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
};

// Serves the build output only; anything outside it is not found.
function serveDist() {
  const server = http.createServer((request, response) => {
    const urlPath = decodeURIComponent(new URL(request.url, 'http://page').pathname);
    const file = path.join(distDir, urlPath === '/' ? 'index.html' : urlPath);
    if (!file.startsWith(distDir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': contentTypes[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const results = [];
function check(name, ok, detail = '') {
  results.push({ name, ok });
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
}
const near = (actual, expected, tolerance = 0.5) => Math.abs(actual - expected) <= tolerance;
function checkBox(name, box, expected) {
  const wrong = Object.entries(expected).filter(([key, value]) => !near(box[key], value));
  check(name, wrong.length === 0, wrong.map(([key, value]) => `${key} ${box[key]} (expected ${value})`).join(', '));
}

const server = await serveDist();
const origin = `http://127.0.0.1:${server.address().port}`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morvane-page-browser-'));
const here = path.dirname(fileURLToPath(import.meta.url));

let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: options.chromium,
    headless: true,
    chromiumSandbox: false,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
    viewport: { width: 714, height: 505 },
    deviceScaleFactor: 1,
  });
  // Offline: only the page's own server answers.
  await context.route('**/*', (route) =>
    route.request().url().startsWith(origin) ? route.continue() : route.abort('blockedbyclient'),
  );
  await context.addInitScript({ path: path.join(here, 'fakeShell.js') });
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));

  await page.goto(origin + '/');
  await page.getByText('Kliknij przycisk graj, aby przejść do logowania').waitFor();
  await page.mouse.move(700, 250);
  // Let the images decode before measuring and taking pictures.
  await page.waitForFunction(() => [...document.images].every((image) => image.complete));
  await page.waitForTimeout(600);
  await page.screenshot({ path: path.join(artifactsDir, 'page-714x505.png') });

  const box = async (selector) => {
    const b = await page.locator(selector).first().boundingBox();
    return { x: b.x, y: b.y, width: b.width, height: b.height, right: b.x + b.width, bottom: b.y + b.height };
  };

  checkBox('title bar: 45 px high, 20 px short of the right edge', await box('[data-testid="title-bar"]'), {
    y: 0,
    height: 45,
    right: 694,
  });
  const buttons = page.locator('[data-testid="title-bar"] > button');
  check('title bar: three buttons', (await buttons.count()) === 3);
  const buttonBoxes = [];
  for (let i = 0; i < 3; i++) buttonBoxes.push(await buttons.nth(i).boundingBox());
  for (const [i, b] of buttonBoxes.entries()) {
    checkBox(`title bar: button ${i + 1} is a 25 px square on the bottom edge`, { ...b, bottom: b.y + b.height }, {
      width: 25,
      height: 25,
      bottom: 45,
    });
  }
  check('title bar: buttons end 16 px inside the bar', near(buttonBoxes[2].x + 25, 694 - 16));
  check('title bar: 8 px between buttons', near(buttonBoxes[1].x - (buttonBoxes[0].x + 25), 8));
  checkBox('header: full width, 224 px high, under the title bar', await box('[data-testid="hero-header"]'), {
    x: 0,
    y: 45,
    width: 714,
    height: 224,
  });
  checkBox('header: logo box 256 × 112, centred at the top', await box('[data-testid="logo"]'), {
    x: (714 - 256) / 2,
    y: 45,
    width: 256,
    height: 112,
  });
  const separators = page.locator('[data-testid="nav-separator"]');
  check('nav: two separators', (await separators.count()) === 2);
  for (let i = 0; i < 2; i++) {
    const separator = await separators.nth(i).evaluate((s) => {
      const b = s.getBoundingClientRect();
      const before = s.previousElementSibling.getBoundingClientRect();
      return { width: b.width, height: b.height, gap: b.left - before.right, color: getComputedStyle(s).backgroundColor };
    });
    check(`nav: separator ${i + 1} is a 1 × 20 px #544232 line, 12 px after its link`,
      near(separator.width, 1, 0.01) && near(separator.height, 20, 0.01) && near(separator.gap, 12) &&
        separator.color === 'rgb(84, 66, 50)', JSON.stringify(separator));
  }
  const play = await box('[data-testid="play-button"]');
  checkBox('play button: 230 px wide, centred', play, { width: 230, x: (714 - 230) / 2 });
  checkBox('footer: 45 px high on the bottom edge', await box('[data-testid="footer"] > div'), {
    height: 45,
    bottom: 505,
    width: 714,
  });
  const status = await page.locator('[data-testid="status-line"] p').evaluate((p) => ({
    text: p.innerText,
    color: getComputedStyle(p).color,
  }));
  check('status line: upper case in #BDA68C', status.text === 'KLIKNIJ PRZYCISK GRAJ, ABY PRZEJŚĆ DO LOGOWANIA' &&
    status.color === 'rgb(189, 166, 140)', JSON.stringify(status));
  check('frame: the pointer passes through an ornament', await page.evaluate(() => {
    const hit = document.elementFromPoint(20, 480);
    return hit !== null && hit.getAttribute('data-testid') !== 'window-frame';
  }));
  const pageSize = await page.evaluate(() => {
    const b = document.getElementById('root').getBoundingClientRect();
    return { width: b.width, height: b.height, scrollHeight: document.documentElement.scrollHeight };
  });
  check('page: fills the window without scrolling', pageSize.width === 714 && pageSize.scrollHeight === 505,
    JSON.stringify(pageSize));

  // A nav link's hover changes only its background.
  const wiki = page.getByRole('link', { name: 'Wiki' });
  await wiki.hover();
  await page.waitForTimeout(300);
  const hovered = await wiki.evaluate((a) => ({
    background: getComputedStyle(a).backgroundColor,
    color: getComputedStyle(a).color,
  }));
  check('nav link hover: #bda68c background, white label', hovered.background === 'rgb(189, 166, 140)' &&
    hovered.color === 'rgb(255, 255, 255)', JSON.stringify(hovered));
  await page.mouse.move(700, 250);

  // The dialog open: the title bar stays above the overlay, its buttons keep working.
  await page.getByRole('button', { name: 'Ustawienia' }).click();
  await page.getByRole('dialog', { name: 'Settings Modal' }).waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(artifactsDir, 'page-settings-dialog.png') });
  checkBox('dialog panel: 350 × 263, centred', await box('[data-testid="settings-panel"]'), {
    width: 350,
    height: 263,
    x: (714 - 350) / 2,
    y: (505 - 263) / 2,
  });
  const rows = await page.locator('[data-testid="settings-panel"] label').evaluateAll((labels) =>
    labels.map((label) => {
      const text = label.querySelector('span').getBoundingClientRect();
      const box = label.querySelector('input[type="checkbox"]').getBoundingClientRect();
      return { label: text.width, gap: box.left - text.right, width: box.width, height: box.height };
    }),
  );
  check('dialog: two rows, a 140 px label, 16 px, then a 20 × 20 box',
    rows.length === 2 && rows.every((r) => near(r.label, 140) && near(r.gap, 16) && near(r.width, 20) && near(r.height, 20)),
    JSON.stringify(rows));
  const overlay = await page.locator('.ReactModal__Overlay').evaluate((o) => ({
    background: getComputedStyle(o).backgroundColor,
    box: o.getBoundingClientRect().toJSON(),
  }));
  check('dialog overlay: the whole window in rgb 75, 85, 99 at 50 %',
    overlay.background === 'rgba(75, 85, 99, 0.5)' && overlay.box.width === 714 && overlay.box.height === 505,
    JSON.stringify(overlay));
  const onTop = await page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="title-bar"] > button')].every((button) => {
      const b = button.getBoundingClientRect();
      return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2) === button;
    }),
  );
  check('dialog open: the title-bar buttons are on top', onTop);
  const statusCovered = await page.evaluate(() => {
    const b = document.querySelector('[data-testid="status-line"]').getBoundingClientRect();
    const hit = document.elementFromPoint(b.x + 5, b.y + b.height / 2);
    return hit !== null && hit.closest('.ReactModal__Overlay') !== null;
  });
  check('dialog open: the overlay covers the launcher panel', statusCovered);
  await page.getByRole('button', { name: 'Minimalizuj' }).click();
  await page.getByRole('button', { name: 'Zamknij' }).click();
  const ops = await page.evaluate(() => window.__shellOps.filter((op) => op.startsWith('window.m') || op === 'window.close'));
  check('dialog open: minimise and close reach the shell', JSON.stringify(ops) === '["window.minimize","window.close"]',
    JSON.stringify(ops));
  check('dialog open: still open after the title-bar clicks',
    await page.getByRole('dialog', { name: 'Settings Modal' }).isVisible());
  await page.keyboard.press('Escape');

  // The download panel, hovering the button during a download.
  await page.evaluate(() => {
    window.__emit('updateLauncherState', 'Downloading');
    window.__emit('downloadProgress', 45);
    window.__emit('download_size', '120.5 MB');
    window.__emit('download_speed', '4.2 MB/s');
    window.__emit('time_left', '15 s');
  });
  await page.locator('[data-testid="play-button"]').hover();
  const fadeStart = await page.locator('[data-testid="download-progress"]').evaluate((p) => getComputedStyle(p).opacity);
  await page.waitForTimeout(600);
  const fadeEnd = await page.locator('[data-testid="download-progress"]').evaluate((p) => getComputedStyle(p).opacity);
  check('download panel: fades in', Number(fadeStart) < 0.5 && fadeEnd === '1', `${fadeStart} → ${fadeEnd}`);
  const grown = await box('[data-testid="play-button"]');
  check('play button: grows to 105 % on hover', near(grown.width, 230 * 1.05), String(grown.width));
  await page.screenshot({ path: path.join(artifactsDir, 'page-downloading-hover.png') });

  // The download panel overlaps the button's lowest pixels. The pointer held there stays on the
  // button, so the panel stays, faded in, and a click there is the button's.
  await page.mouse.move(700, 250);
  await page.locator('[data-testid="download-progress"]').waitFor({ state: 'detached' });
  const panelTop = (await box('[data-testid="launcher-panel"]')).y;
  const restingBottom = (await box('[data-testid="play-button"]')).bottom;
  const band = { x: 357, y: (panelTop + 44 + restingBottom) / 2 };
  check('download panel: overlaps the button\'s lowest pixels', restingBottom - (panelTop + 44) > 8,
    `button bottom ${restingBottom}, panel top ${panelTop + 44}`);
  await page.mouse.move(band.x, band.y);
  await page.waitForTimeout(500);
  const samples = [];
  for (let i = 0; i < 8; i++) {
    samples.push(await page.evaluate(({ x, y }) => {
      const panel = document.querySelector('[data-testid="download-progress"]');
      const hit = document.elementFromPoint(x, y);
      const onButton = hit !== null && hit.closest('[data-testid="play-button"]') !== null;
      if (panel === null) return onButton ? '-' : 'x';
      return getComputedStyle(panel).opacity === '1' && onButton ? 'P' : 'p';
    }, band));
    await page.waitForTimeout(200);
  }
  check('download panel: stays shown, the pointer on the button, in the band it covers',
    samples.join('') === 'PPPPPPPP', `sampled ${samples.join('')} (P shown on the button, - hidden)`);
  await page.screenshot({ path: path.join(artifactsDir, 'page-downloading-hover-band.png') });

  // The pointer leaves the button while a client runs (the button does not follow it then): once
  // the client has ended, the button rests and the download panel's flag is clear.
  await page.mouse.move(357, 338);
  await page.locator('[data-testid="download-progress"]').waitFor();
  await page.evaluate(() => window.__emit('updateLauncherState', 'ClientRunning'));
  await page.locator('[data-testid="progress-track"]').waitFor({ state: 'detached' });
  await page.mouse.move(700, 250);
  await page.evaluate(() => window.__emit('updateLauncherState', 'Idle'));
  await page.locator('[data-testid="progress-track"]').waitFor();
  await page.waitForTimeout(700);
  const back = {
    width: (await box('[data-testid="play-button"]')).width,
    panel: await page.locator('[data-testid="download-progress"]').count(),
  };
  check('after the game, the pointer gone: the button rests and the download panel stays hidden',
    near(back.width, 230) && back.panel === 0, JSON.stringify(back));
  await page.screenshot({ path: path.join(artifactsDir, 'page-after-the-game.png') });

  // Below 640 px of viewport width the title-bar buttons shrink to 21 px.
  await page.mouse.move(700, 250);
  await page.setViewportSize({ width: 600, height: 505 });
  const narrow = await page.locator('[data-testid="title-bar"] > button').first().boundingBox();
  check('title bar: 21 px buttons in a viewport narrower than 640 px', near(narrow.width, 21) && near(narrow.height, 21),
    JSON.stringify(narrow));

  check('page: no script errors', pageErrors.length === 0, pageErrors.join('; '));
} catch (error) {
  check('browser test ran to its end', false, error?.stack ?? String(error));
} finally {
  await context?.close().catch(() => {});
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

const failed = results.filter((result) => !result.ok).length;
console.log(`screenshots in ${artifactsDir}`);
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
