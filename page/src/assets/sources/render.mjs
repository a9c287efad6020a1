// Shared helpers of the page's art scripts: SVG rendering through rsvg-convert, PNG and WebP
// output, and a seeded random source so every run draws the same pictures.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePng, encodePng } from '../../../../native/icons/png.mjs';

export { decodePng, encodePng };

/** The folder the page imports its images from. */
export const ASSETS_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function writeAsset(name, content) {
  fs.writeFileSync(path.join(ASSETS_DIR, name), content);
  console.log(`${name}: ${Buffer.byteLength(content)} bytes`);
}

/** Renders an SVG text to straight RGBA pixels at the SVG's own width and height. */
export function renderSvg(svg) {
  return decodePng(execFileSync('rsvg-convert', ['--format=png'], { input: svg, maxBuffer: 1 << 28 }));
}

/** Encodes RGBA pixels as lossless WebP with alpha through cwebp. */
export function encodeWebp(width, height, rgba) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvane-art-'));
  try {
    const png = path.join(dir, 'in.png');
    const webp = path.join(dir, 'out.webp');
    fs.writeFileSync(png, encodePng(width, height, rgba));
    execFileSync('cwebp', ['-quiet', '-lossless', '-exact', '-z', '9', png, '-o', webp]);
    return fs.readFileSync(webp);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** Small fast seeded generator (mulberry32): the same seed always gives the same picture. */
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Smooth 1-D value noise summed over octaves, in roughly [-1, 1]. */
export function ridgeNoise(random, { octaves = 5, persistence = 0.5 } = {}) {
  const tables = Array.from({ length: octaves }, () => Array.from({ length: 512 }, () => random() * 2 - 1));
  return (x) => {
    let sum = 0, amp = 1, freq = 1, norm = 0;
    for (const table of tables) {
      const p = x * freq, i = Math.floor(p), f = p - i;
      const s = f * f * (3 - 2 * f);
      const a = table[((i % 512) + 512) % 512], b = table[(((i + 1) % 512) + 512) % 512];
      sum += (a + (b - a) * s) * amp;
      norm += amp;
      amp *= persistence;
      freq *= 2;
    }
    return sum / norm;
  };
}

/** Numbers in SVG text: short and stable. */
export const n = (v) => (Math.round(v * 100) / 100).toString();
