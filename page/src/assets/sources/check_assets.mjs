#!/usr/bin/env node
// Checks that every page image exists with the format and pixel size the page's layout is built
// for. Reads only the files' headers, so it needs nothing but node. Exit status 1 on a mismatch.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ASSETS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const EXPECTED = [
  ['bg-hero.png', 'png', 1106, 351],
  ['morvane-logo.png', 'png', 587, 226],
  ['window-frame.png', 'png', 1106, 782],
  ['button-image_1.webp', 'webp', 597, 149],
  ['settings_frame.svg', 'svg', 485, 363],
  ['settings_bg_cog.svg', 'svg', 219, 128],
  ['settings_icon.svg', 'svg', 34, 35],
  ['settings_icon_hv.svg', 'svg', 34, 35],
  ['minimalize_icon.svg', 'svg', 34, 35],
  ['minimalize_icon_hv.svg', 'svg', 34, 35],
  ['close_icon.svg', 'svg', 35, 35],
  ['close_icon_hv.svg', 'svg', 35, 35],
  ['status_frame.svg', 'svg', 230, 120],
  ['check.svg', 'svg', 12, 9],
  ['nav-book.svg', 'svg', 39, 40],
  ['nav-discord.svg', 'svg', 28, 22],
  ['nav-forum.svg', 'svg', 40, 40],
  ['favicon.svg', 'svg', null, null],
];

/** PNG: size from IHDR; alpha when the colour type is RGBA (6) or grey with alpha (4). */
function readPng(buf) {
  if (buf.toString('latin1', 1, 4) !== 'PNG' || buf.toString('latin1', 12, 16) !== 'IHDR') return null;
  return { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), alpha: buf[25] === 6 || buf[25] === 4 };
}

/** WebP: lossless (VP8L) or extended (VP8X) headers, both of which record an alpha flag. */
function readWebp(buf) {
  if (buf.toString('latin1', 0, 4) !== 'RIFF' || buf.toString('latin1', 8, 12) !== 'WEBP') return null;
  const kind = buf.toString('latin1', 12, 16);
  if (kind === 'VP8L' && buf[20] === 0x2f) {
    const bits = buf.readUInt32LE(21);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1, alpha: ((bits >>> 28) & 1) === 1 };
  }
  if (kind === 'VP8X') {
    return { width: buf.readUIntLE(24, 3) + 1, height: buf.readUIntLE(27, 3) + 1, alpha: (buf[20] & 0x10) !== 0 };
  }
  return { width: 0, height: 0, alpha: false }; // plain lossy VP8 carries no alpha
}

/** SVG: the root element's width and height attributes, in pixels. */
function readSvg(buf) {
  const root = /<svg\b[^>]*>/.exec(buf.toString('utf8'));
  if (!root) return null;
  const attr = (name) => {
    const m = new RegExp(`\\s${name}="([\\d.]+)(px)?"`).exec(root[0]);
    return m ? Number(m[1]) : null;
  };
  return { width: attr('width'), height: attr('height'), alpha: true };
}

const readers = { png: readPng, webp: readWebp, svg: readSvg };
const failures = [];
for (const [name, format, width, height] of EXPECTED) {
  const file = path.join(ASSETS, name);
  if (!fs.existsSync(file)) {
    failures.push(`${name}: missing`);
    continue;
  }
  const info = readers[format](fs.readFileSync(file));
  if (!info) failures.push(`${name}: not a ${format} file`);
  else if (width !== null && (info.width !== width || info.height !== height)) {
    failures.push(`${name}: ${info.width}x${info.height}, wanted ${width}x${height}`);
  } else if (!info.alpha) failures.push(`${name}: has no alpha channel`);
}
for (const failure of failures) console.error(failure);
console.log(`${EXPECTED.length - failures.length} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
