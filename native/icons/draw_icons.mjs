#!/usr/bin/env node
// Draws the launcher's window and tray icons from the monogram in monogram.mjs.
// Writes icon-32.rgba / icon-512.rgba (raw straight RGBA, rows from the top) that the
// build compiles in, and icon-32.png / icon-512.png as previews.
// Needs rsvg-convert (Debian package librsvg2-bin); run: node native/icons/draw_icons.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { monogramSvg } from './monogram.mjs';
import { decodePng, encodePng } from './png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export function renderSvg(svg) {
  return decodePng(execFileSync('rsvg-convert', ['--format=png'], { input: svg, maxBuffer: 1 << 28 }));
}

for (const size of [32, 512]) {
  const { width, height, rgba } = renderSvg(monogramSvg(size));
  if (width !== size || height !== size) throw new Error(`rendered ${width}x${height}, wanted ${size}`);
  // Fully transparent pixels carry no colour, so the raw file does not depend on the renderer's
  // leftovers there.
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i + 3] === 0) rgba.fill(0, i, i + 3);
  fs.writeFileSync(path.join(here, `icon-${size}.rgba`), rgba);
  fs.writeFileSync(path.join(here, `icon-${size}.png`), encodePng(size, size, rgba));
  console.log(`icon-${size}: ${rgba.length} bytes`);
}
