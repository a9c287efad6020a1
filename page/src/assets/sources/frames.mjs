// Frames and ornaments: the page frame, the play button's frame, the settings dialog's frame
// and its cogwheel. Each is built as SVG text; the page frame and the button frame are then
// rendered to pixels by draw_assets.mjs.
import { n } from './render.mjs';

const BRONZE = '#895941';

/** Places one top-left ornament in all four corners of a w × h picture by mirroring. */
function inFourCorners(w, h, id) {
  return [
    `<use href="#${id}"/>`,
    `<use href="#${id}" transform="translate(${w} 0) scale(-1 1)"/>`,
    `<use href="#${id}" transform="translate(0 ${h}) scale(1 -1)"/>`,
    `<use href="#${id}" transform="translate(${w} ${h}) scale(-1 -1)"/>`,
  ].join('\n  ');
}

/** Gold for small cast pieces: light top left, dark bottom right. */
const CAST_GOLD = `
    <stop offset="0" stop-color="#fff0c2"/>
    <stop offset="0.35" stop-color="#e3b75e"/>
    <stop offset="0.7" stop-color="#a8742e"/>
    <stop offset="1" stop-color="#5e3a17"/>`;

/** The page frame, 1106 × 782: a 3 px bronze border with golden glints and corner ornaments. */
export function windowFrameSvg() {
  const w = 1106, h = 782;
  // Glints: the highlight line brightens towards the middles and the corners of each side.
  const glint = (id, x2, y2) => `<linearGradient id="${id}" x1="0" y1="0" x2="${x2}" y2="${y2}">
      <stop offset="0" stop-color="#f3d08a" stop-opacity="0.95"/>
      <stop offset="0.12" stop-color="#f3d08a" stop-opacity="0.15"/>
      <stop offset="0.5" stop-color="#ffe3a3" stop-opacity="0.9"/>
      <stop offset="0.88" stop-color="#f3d08a" stop-opacity="0.15"/>
      <stop offset="1" stop-color="#f3d08a" stop-opacity="0.95"/>
    </linearGradient>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
  <defs>
    ${glint('glintH', 1, 0)}
    ${glint('glintV', 0, 1)}
    <linearGradient id="cast" x1="0" y1="0" x2="1" y2="1">${CAST_GOLD}
    </linearGradient>
    <radialGradient id="gem" cx="0.4" cy="0.35" r="0.7">
      <stop offset="0" stop-color="#fff6d8"/>
      <stop offset="0.45" stop-color="#d9a44a"/>
      <stop offset="1" stop-color="#6b4118"/>
    </radialGradient>
    <g id="corner">
      <!-- Corner plate with a concave edge and a gem, two scrolls curling along the sides and
           a drop pointing into the page. Every piece is drawn twice: a dark outline, then gold. -->
      <path d="M 0 0 H 30 C 24 5 19 8 15.5 15.5 C 8 19 5 24 0 30 Z" fill="url(#cast)" stroke="#3a2412" stroke-width="1"/>
      <g fill="none" stroke-linecap="round">
        <path id="scrollTop" d="M 20 6.5 C 29 4 37 3.5 42 6.5 C 46 9 44 14 40.5 13 C 38 12.3 38.6 9.6 40.6 9.8"/>
        <use href="#scrollTop" stroke="#3a2412" stroke-width="3.4"/>
        <use href="#scrollTop" stroke="url(#cast)" stroke-width="1.8"/>
        <use href="#scrollTop" stroke="#3a2412" stroke-width="3.4" transform="matrix(0 1 1 0 0 0)"/>
        <use href="#scrollTop" stroke="url(#cast)" stroke-width="1.8" transform="matrix(0 1 1 0 0 0)"/>
      </g>
      <path d="M 16 16 C 22 17.5 28.5 21.5 29 29 C 21.5 28.5 17.5 22 16 16 Z" fill="url(#cast)" stroke="#3a2412" stroke-width="1"/>
      <path d="M 10.5 3.5 L 17.5 10.5 L 10.5 17.5 L 3.5 10.5 Z" fill="url(#gem)" stroke="#3a2412" stroke-width="1"/>
      <circle cx="9.6" cy="9.6" r="1.5" fill="#fff4cf"/>
    </g>
  </defs>
  <rect x="1.5" y="1.5" width="${w - 3}" height="${h - 3}" fill="none" stroke="${BRONZE}" stroke-width="3"/>
  <path d="M 0 1.5 H ${w}" stroke="url(#glintH)" stroke-width="1"/>
  <path d="M 0 ${h - 1.5} H ${w}" stroke="url(#glintH)" stroke-width="1"/>
  <path d="M 1.5 0 V ${h}" stroke="url(#glintV)" stroke-width="1"/>
  <path d="M ${w - 1.5} 0 V ${h}" stroke="url(#glintV)" stroke-width="1"/>
  ${inFourCorners(w, h, 'corner')}
</svg>
`;
}

/**
 * The play button's frame, 597 × 149. The progress track behind it covers 74 % × 55 % of the
 * button, centred; the frame's opening lies a few pixels inside the track so the track's edges
 * stay hidden under the band.
 */
export function buttonFrameSvg() {
  const w = 597, h = 149, cx = w / 2, cy = h / 2;
  const track = { x0: w * 0.13, x1: w * 0.87, y0: h * 0.225, y1: h * 0.775 };
  const open = { x0: track.x0 + 4, x1: track.x1 - 4, y0: track.y0 + 4, y1: track.y1 - 4 };
  const band = 13, chamfer = 12;
  const outer = { x0: open.x0 - band, x1: open.x1 + band, y0: open.y0 - band, y1: open.y1 + band };
  const octagon = (r, c) =>
    `M ${n(r.x0 + c)} ${n(r.y0)} H ${n(r.x1 - c)} L ${n(r.x1)} ${n(r.y0 + c)} V ${n(r.y1 - c)} L ${n(r.x1 - c)} ${n(r.y1)} ` +
    `H ${n(r.x0 + c)} L ${n(r.x0)} ${n(r.y1 - c)} V ${n(r.y0 + c)} Z`;
  const inset = (r, d) => ({ x0: r.x0 + d, x1: r.x1 - d, y0: r.y0 + d, y1: r.y1 - d });
  const bandPath = `${octagon(outer, chamfer + 5)} ${octagon(open, chamfer - 3)}`;
  // The spear-like end piece on the left; the right one is its mirror image.
  const endPiece = `
      <path d="M ${n(outer.x0 + 4)} ${n(cy - 30)} C ${n(outer.x0 - 14)} ${n(cy - 24)} ${n(outer.x0 - 34)} ${n(cy - 10)} 6 ${n(cy)}
               C ${n(outer.x0 - 34)} ${n(cy + 10)} ${n(outer.x0 - 14)} ${n(cy + 24)} ${n(outer.x0 + 4)} ${n(cy + 30)} Z"
            fill="url(#bandGold)" stroke="#2d1b0c" stroke-width="1.5" stroke-linejoin="round"/>
      <path d="M ${n(outer.x0 - 2)} ${n(cy - 19)} C ${n(outer.x0 - 18)} ${n(cy - 14)} ${n(outer.x0 - 34)} ${n(cy - 6)} 20 ${n(cy)}
               C ${n(outer.x0 - 34)} ${n(cy + 6)} ${n(outer.x0 - 18)} ${n(cy + 14)} ${n(outer.x0 - 2)} ${n(cy + 19)}"
            fill="none" stroke="#fbe3a6" stroke-opacity="0.55" stroke-width="1.2"/>
`;
  const endGem = `
      <path d="M ${n(outer.x0 - 14)} ${n(cy - 12)} L ${n(outer.x0 - 2)} ${n(cy)} L ${n(outer.x0 - 14)} ${n(cy + 12)} L ${n(outer.x0 - 26)} ${n(cy)} Z"
            fill="url(#gem)" stroke="#1d2a3d" stroke-width="1.2" stroke-linejoin="round"/>
      <path d="M ${n(outer.x0 - 19)} ${n(cy - 4)} L ${n(outer.x0 - 14)} ${n(cy - 8.5)}" stroke="#e8f7ff" stroke-width="1.6" stroke-linecap="round"/>`;
  // Small crest pieces on the middle of the top and bottom edges.
  const crest = (y, dir) => `
      <path d="M ${n(cx - 34)} ${n(y)} C ${n(cx - 18)} ${n(y)} ${n(cx - 12)} ${n(y - dir * 14)} ${n(cx)} ${n(y - dir * 17)}
               C ${n(cx + 12)} ${n(y - dir * 14)} ${n(cx + 18)} ${n(y)} ${n(cx + 34)} ${n(y)} Z"
            fill="url(#bandGold)" stroke="#2d1b0c" stroke-width="1.3" stroke-linejoin="round"/>
      <circle cx="${n(cx)}" cy="${n(y - dir * 7)}" r="4" fill="url(#gem)" stroke="#1d2a3d" stroke-width="1"/>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
  <defs>
    <linearGradient id="bandGold" x1="0" y1="${n(outer.y0 - 18)}" x2="0" y2="${n(outer.y1 + 18)}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#fff2c4"/>
      <stop offset="0.22" stop-color="#e2b35a"/>
      <stop offset="0.5" stop-color="#9b6526"/>
      <stop offset="0.56" stop-color="#c99140"/>
      <stop offset="0.8" stop-color="#7a4a1c"/>
      <stop offset="1" stop-color="#3b230d"/>
    </linearGradient>
    <linearGradient id="sheen" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#fff6d6" stop-opacity="0"/>
      <stop offset="0.5" stop-color="#fff6d6" stop-opacity="0.75"/>
      <stop offset="1" stop-color="#fff6d6" stop-opacity="0"/>
    </linearGradient>
    <radialGradient id="gem" cx="0.38" cy="0.32" r="0.75">
      <stop offset="0" stop-color="#d9f4ff"/>
      <stop offset="0.35" stop-color="#60b6db"/>
      <stop offset="1" stop-color="#1e3550"/>
    </radialGradient>
    <filter id="drop" x="-10%" y="-30%" width="120%" height="160%">
      <feGaussianBlur in="SourceAlpha" stdDeviation="2.5"/>
      <feOffset dy="2.5" result="blur"/>
      <feComponentTransfer><feFuncA type="linear" slope="0.75"/></feComponentTransfer>
      <feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>
    </filter>
    <g id="end">${endPiece}
    </g>
    <g id="endGem">${endGem}
    </g>
  </defs>
  <g filter="url(#drop)">
    <use href="#end"/>
    <use href="#end" transform="translate(${w} 0) scale(-1 1)"/>
    <path d="${bandPath}" fill="url(#bandGold)" fill-rule="evenodd" stroke="#2d1b0c" stroke-width="1.5" stroke-linejoin="round"/>
    <path d="${octagon(inset(outer, 4), chamfer + 3)}" fill="none" stroke="#5a3714" stroke-width="1"/>
    <path d="${octagon(inset(open, -3), chamfer - 2)}" fill="none" stroke="#f6d892" stroke-opacity="0.7" stroke-width="1"/>
    <path d="M ${n(outer.x0 + chamfer + 10)} ${n(outer.y0 + 2)} H ${n(outer.x1 - chamfer - 10)}" stroke="url(#sheen)" stroke-width="1.4"/>
    <use href="#endGem"/>
    <use href="#endGem" transform="translate(${w} 0) scale(-1 1)"/>
    ${crest(outer.y0 + 1, 1)}
    ${crest(outer.y1 - 1, -1)}
  </g>
</svg>
`;
}

/** The settings dialog's frame, 485 × 363: two thin lines, notched corners with ornaments. */
export function settingsFrameSvg() {
  const w = 485, h = 363, o = 4, r = 14, i = 9;
  const outer = `M ${o + r} ${o} H ${w - o - r} A ${r} ${r} 0 0 0 ${w - o} ${o + r} V ${h - o - r} ` +
    `A ${r} ${r} 0 0 0 ${w - o - r} ${h - o} H ${o + r} A ${r} ${r} 0 0 0 ${o} ${h - o - r} V ${o + r} ` +
    `A ${r} ${r} 0 0 0 ${o + r} ${o} Z`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}" fill="none">
  <defs>
    <linearGradient id="bronze" x1="0" y1="0" x2="${w}" y2="${h}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#e4c08a"/>
      <stop offset="0.25" stop-color="#8c6238"/>
      <stop offset="0.5" stop-color="#d8b27c"/>
      <stop offset="0.75" stop-color="#7f5631"/>
      <stop offset="1" stop-color="#e4c08a"/>
    </linearGradient>
    <g id="ornament" stroke="url(#bronze)" stroke-linecap="round" stroke-linejoin="round">
      <!-- A diamond in the corner's notch, a scroll and a leaf along each side. -->
      <path d="M 5.5 0.5 L 10.5 5.5 L 5.5 10.5 L 0.5 5.5 Z" fill="url(#bronze)" stroke-width="0.8"/>
      <path d="M 5.5 3.3 L 7.7 5.5 L 5.5 7.7 L 3.3 5.5 Z" fill="#191b28" stroke="none"/>
      <path d="M 15 ${i} C 22 ${i + 7} 30 ${i + 11} 40 ${i + 9} C 48 ${i + 7} 50 ${i - 1} 44 ${i - 1} C 40 ${i - 1} 39.5 ${i + 4} 43 ${i + 4.5}" stroke-width="1.1"/>
      <path d="M ${i} 15 C ${i + 7} 22 ${i + 11} 30 ${i + 9} 40 C ${i + 7} 48 ${i - 1} 50 ${i - 1} 44 C ${i - 1} 40 ${i + 4} 39.5 ${i + 4.5} 43" stroke-width="1.1"/>
      <path d="M 46 ${i + 2} C 52 ${i - 2} 60 ${i - 2} 66 ${i + 1} C 60 ${i + 3} 53 ${i + 4} 46 ${i + 2} Z" fill="url(#bronze)" stroke-width="0.6"/>
      <path d="M ${i + 2} 46 C ${i - 2} 52 ${i - 2} 60 ${i + 1} 66 C ${i + 3} 60 ${i + 4} 53 ${i + 2} 46 Z" fill="url(#bronze)" stroke-width="0.6"/>
      <path d="M 15 15 C 18 22 22 25 27 26 M 15 15 C 22 18 25 22 26 27" stroke-width="0.9"/>
      <circle cx="28.5" cy="28.5" r="2.6" fill="url(#bronze)" stroke="none"/>
    </g>
  </defs>
  <path d="${outer}" stroke="url(#bronze)" stroke-width="1.5"/>
  <rect x="${i + 0.5}" y="${i + 0.5}" width="${w - 2 * i - 1}" height="${h - 2 * i - 1}" stroke="url(#bronze)" stroke-width="0.75" stroke-opacity="0.8"/>
  ${inFourCorners(w, h, 'ornament')}
</svg>
`;
}

/** The lower part of a cogwheel, 219 × 128: its centre sits just below the top edge. */
export function settingsCogSvg() {
  const w = 219, h = 128, cx = w / 2, cy = 16;
  const teeth = 18, outer = 108, root = 96, rim = 80, hub = 24, hole = 11, spokes = 6;
  const step = (Math.PI * 2) / teeth;
  const ring = [];
  for (let k = 0; k < teeth; k++) {
    const a = k * step;
    ring.push([a - step * 0.28, root], [a - step * 0.16, outer], [a + step * 0.16, outer], [a + step * 0.28, root]);
  }
  const toothed = ring
    .map(([a, rad], k) => `${k ? 'L' : 'M'} ${n(cx + rad * Math.cos(a))} ${n(cy + rad * Math.sin(a))}`)
    .join(' ') + ' Z';
  const circle = (rad) =>
    `M ${n(cx - rad)} ${n(cy)} A ${rad} ${rad} 0 1 0 ${n(cx + rad)} ${n(cy)} A ${rad} ${rad} 0 1 0 ${n(cx - rad)} ${n(cy)} Z`;
  const spokePaths = [];
  for (let k = 0; k < spokes; k++) {
    const deg = (k * 360) / spokes + 30;
    spokePaths.push(`<rect x="${n(cx + hub - 4)}" y="${n(cy - 6)}" width="${rim - hub + 6}" height="12" transform="rotate(${deg} ${n(cx)} ${cy})"/>`);
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
  <g fill="#BDA68C">
    <path fill-rule="evenodd" d="${toothed} ${circle(rim)}"/>
    <path fill-rule="evenodd" d="${circle(hub)} ${circle(hole)}"/>
    ${spokePaths.join('\n    ')}
  </g>
  <path d="${circle(rim + 8)}" fill="none" stroke="#191b28" stroke-width="1.5" stroke-opacity="0.6"/>
</svg>
`;
}
