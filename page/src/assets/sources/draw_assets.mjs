#!/usr/bin/env node
// Draws every image of the page into page/src/assets/. The outputs are committed, so the page
// build needs none of the tools this script uses (see README.md in this folder).
import { iconAssets } from './icons.mjs';
import { buttonFrameSvg, settingsCogSvg, settingsFrameSvg, windowFrameSvg } from './frames.mjs';
import { finishHero, heroSvg, HERO_H, HERO_W } from './hero.mjs';
import { logoSvg, requireLogoFont } from './logo.mjs';
import { encodePng, encodeWebp, renderSvg, writeAsset } from './render.mjs';

function expectSize(name, image, width, height) {
  if (image.width !== width || image.height !== height) {
    throw new Error(`${name} rendered at ${image.width}x${image.height}, wanted ${width}x${height}`);
  }
}

/** Fully transparent pixels carry no colour, so outputs do not keep the renderer's leftovers. */
function clearHidden(rgba) {
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i + 3] === 0) rgba.fill(0, i, i + 3);
  return rgba;
}

function rasterPng(name, svg, width, height, finish = (px) => px) {
  const image = renderSvg(svg);
  expectSize(name, image, width, height);
  writeAsset(name, encodePng(width, height, clearHidden(finish(image.rgba))));
}

requireLogoFont();

for (const [name, svg] of Object.entries(iconAssets())) writeAsset(name, svg);
writeAsset('settings_frame.svg', settingsFrameSvg());
writeAsset('settings_bg_cog.svg', settingsCogSvg());

rasterPng('bg-hero.png', heroSvg(), HERO_W, HERO_H, finishHero);
rasterPng('morvane-logo.png', logoSvg(), 587, 226);
rasterPng('window-frame.png', windowFrameSvg(), 1106, 782);

const button = renderSvg(buttonFrameSvg());
expectSize('button-image_1.webp', button, 597, 149);
writeAsset('button-image_1.webp', encodeWebp(597, 149, clearHidden(button.rgba)));
