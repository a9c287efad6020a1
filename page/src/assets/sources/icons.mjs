// Title-bar icons, the download tooltip frame, the check mark, the nav icons and the favicon:
// small SVGs written as text.
import { monogramSvg } from '../../../../native/icons/monogram.mjs';
import { n } from './render.mjs';

const ACCENT = '#BDA68C';
const ACCENT_END = '#9E7C57';
const DARK = '#191B27';

/** A cog of eight teeth centred in a 24 px square, as one closed path plus its hub. */
function cogGlyph() {
  const teeth = 8, outer = 9.5, inner = 7, cx = 12, cy = 12;
  const step = (Math.PI * 2) / teeth;
  const pts = [];
  for (let i = 0; i < teeth; i++) {
    const a = i * step - Math.PI / 2;
    // Each tooth: a flat top a little narrower than its root.
    pts.push([a - step * 0.3, inner], [a - step * 0.17, outer], [a + step * 0.17, outer], [a + step * 0.3, inner]);
  }
  const d = pts
    .map(([a, r], i) => `${i ? 'L' : 'M'} ${n(cx + r * Math.cos(a))} ${n(cy + r * Math.sin(a))}`)
    .join(' ');
  return `<path d="${d} Z"/><circle cx="${cx}" cy="${cy}" r="3"/>`;
}

const GLYPHS = {
  cog: cogGlyph(),
  dash: '<path d="M 6 12 H 18"/>',
  cross: '<path d="M 6.5 6.5 L 17.5 17.5 M 17.5 6.5 L 6.5 17.5"/>',
};

/**
 * One title-bar icon: a glyph in a 24 px square inside a thin 32 × 34 rectangle.
 * `frame` is 'plain' (stroked in the accent) or 'gradient' (a diagonal accent gradient).
 */
function titleBarIcon({ width, glyph, frame, hover }) {
  const height = 35;
  const rectW = 32, rectH = 34;
  const rx = (width - rectW) / 2, ry = (height - rectH) / 2;
  const gx = (width - 24) / 2, gy = (height - 24) / 2;
  const defs = [];
  let rectStroke = ACCENT;
  if (frame === 'gradient') {
    defs.push(`<linearGradient id="edge" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="${ACCENT}"/><stop offset="1" stop-color="${ACCENT_END}"/></linearGradient>`);
    rectStroke = 'url(#edge)';
  }
  let rectFill = 'none';
  if (hover) {
    defs.push(`<linearGradient id="fill" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="${ACCENT}"/><stop offset="1" stop-color="${ACCENT_END}"/></linearGradient>`);
    rectFill = 'url(#fill)';
  }
  const glyphColour = hover ? DARK : ACCENT;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" fill="none">
  ${defs.length ? `<defs>${defs.join('')}</defs>` : ''}
  <rect x="${n(rx + 0.5)}" y="${n(ry + 0.5)}" width="${rectW - 1}" height="${rectH - 1}" fill="${rectFill}" stroke="${rectStroke}"/>
  <g transform="translate(${n(gx)} ${n(gy)})" stroke="${glyphColour}" stroke-width="1" stroke-linecap="round" stroke-linejoin="round">${GLYPHS[glyph]}</g>
</svg>
`;
}

function statusFrame() {
  // Box from y = 10 down, with a notch pointing up from the middle of its top edge.
  return `<svg xmlns="http://www.w3.org/2000/svg" width="230" height="120" viewBox="0 0 230 120">
  <path d="M 0.5 10.5 H 106 L 115 1.5 L 124 10.5 H 229.5 V 119.5 H 0.5 Z" fill="${DARK}" stroke="${ACCENT}" stroke-width="1" stroke-linejoin="miter"/>
</svg>
`;
}

function checkMark() {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="12" height="9" viewBox="0 0 12 9" fill="none">
  <path d="M 1.25 4.75 L 4.25 7.75 L 10.75 1.25" stroke="#544232" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
`;
}

function navBook() {
  // An open book seen from the front: two curved pages meeting at the spine, a few text lines.
  return `<svg xmlns="http://www.w3.org/2000/svg" width="39" height="40" viewBox="0 0 39 40" fill="none" stroke="#fff" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round">
  <path d="M 19.5 11 C 15 7.5 9 7 3 8 V 31 C 9 30 15 30.5 19.5 34 C 24 30.5 30 30 36 31 V 8 C 30 7 24 7.5 19.5 11 Z"/>
  <path d="M 19.5 11 V 34"/>
  <path d="M 7.5 14 C 10.5 13.6 13.5 14 16 15.2 M 7.5 19.5 C 10.5 19.1 13.5 19.5 16 20.7 M 7.5 25 C 10.5 24.6 13.5 25 16 26.2" stroke-width="1.6"/>
  <path d="M 31.5 14 C 28.5 13.6 25.5 14 23 15.2 M 31.5 19.5 C 28.5 19.1 25.5 19.5 23 20.7 M 31.5 25 C 28.5 24.6 25.5 25 23 26.2" stroke-width="1.6"/>
</svg>
`;
}

function navGamePad() {
  // The community link: a game pad with a cross pad and two buttons, cut out of a solid shape.
  return `<svg xmlns="http://www.w3.org/2000/svg" width="28" height="22" viewBox="0 0 28 22">
  <path fill="#fff" fill-rule="evenodd" d="
    M 8 3 H 20 C 24 3 26.2 5.5 26.8 10 L 27.6 16.2 C 28 19.6 24.6 21.2 22.4 18.8 L 19.6 15.6 H 8.4 L 5.6 18.8 C 3.4 21.2 0 19.6 0.4 16.2 L 1.2 10 C 1.8 5.5 4 3 8 3 Z
    M 7 7 H 9 V 9 H 11 V 11 H 9 V 13 H 7 V 11 H 5 V 9 H 7 Z
    M 19.1 8.2 A 1.6 1.6 0 1 0 22.3 8.2 A 1.6 1.6 0 1 0 19.1 8.2 Z
    M 16.4 11.6 A 1.6 1.6 0 1 0 19.6 11.6 A 1.6 1.6 0 1 0 16.4 11.6 Z"/>
</svg>
`;
}

function navForum() {
  // A speech bubble with its tail at the lower left and three dots inside.
  return `<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">
  <path d="M 9 6 H 31 C 34.3 6 37 8.7 37 12 V 25 C 37 28.3 34.3 31 31 31 H 17 L 9.5 37 V 31 H 9 C 5.7 31 3 28.3 3 25 V 12 C 3 8.7 5.7 6 9 6 Z" fill="none" stroke="#fff" stroke-width="2.4" stroke-linejoin="round"/>
  <g fill="#fff"><circle cx="12.5" cy="18.5" r="2.4"/><circle cx="20" cy="18.5" r="2.4"/><circle cx="27.5" cy="18.5" r="2.4"/></g>
</svg>
`;
}

/** File name → SVG text. */
export function iconAssets() {
  const bar = {
    settings: { width: 34, glyph: 'cog', frame: 'plain' },
    minimalize: { width: 34, glyph: 'dash', frame: 'gradient' },
    close: { width: 35, glyph: 'cross', frame: 'gradient' },
  };
  const out = {};
  for (const [name, icon] of Object.entries(bar)) {
    out[`${name}_icon.svg`] = titleBarIcon({ ...icon, hover: false });
    out[`${name}_icon_hv.svg`] = titleBarIcon({ ...icon, hover: true });
  }
  out['status_frame.svg'] = statusFrame();
  out['check.svg'] = checkMark();
  out['nav-book.svg'] = navBook();
  out['nav-discord.svg'] = navGamePad();
  out['nav-forum.svg'] = navForum();
  out['favicon.svg'] = monogramSvg(64);
  return out;
}
