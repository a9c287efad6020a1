// The shard's logo, 587 × 226: the word MORVANE in embossed gold capitals between a small crest
// and an ornamental rule, on a transparent ground. The letters are set in Cardo Bold (Debian
// package fonts-cardo, SIL Open Font License) and rendered by rsvg-convert.
import { execFileSync } from 'node:child_process';
import { n } from './render.mjs';

export const LOGO_FONT = 'Cardo';

/** Stops the run when the logo's font is missing: rsvg would quietly use another one. */
export function requireLogoFont() {
  const found = execFileSync('fc-list', [`${LOGO_FONT}:style=Bold`, 'family'], { encoding: 'utf8' });
  if (!found.includes(LOGO_FONT)) {
    throw new Error(`the logo font ${LOGO_FONT} Bold is not installed (apt-get install fonts-cardo)`);
  }
}

/** A horizontal rule that thins towards its ends, with scrolls and a gem in the middle. */
function ornamentalRule(cx, y, half) {
  // A spiral rising from the gem over the rule, and a smaller one hanging below it.
  const scroll = (dir) => {
    const x = (v) => n(cx + dir * v);
    return `<path d="M ${x(12)} ${n(y - 2)} C ${x(26)} ${n(y - 14)} ${x(48)} ${n(y - 14)} ${x(48)} ${n(y - 5)}
      C ${x(48)} ${n(y + 1)} ${x(39)} ${n(y + 1)} ${x(39.5)} ${n(y - 4)}"/>
      <path d="M ${x(12)} ${n(y + 2)} C ${x(22)} ${n(y + 10)} ${x(34)} ${n(y + 10)} ${x(34)} ${n(y + 5)}
      C ${x(34)} ${n(y + 2)} ${x(29.5)} ${n(y + 2)} ${x(29.5)} ${n(y + 4.5)}" stroke-width="2"/>`;
  };
  const bar = (dir) =>
    `<path d="M ${n(cx + dir * 14)} ${n(y - 2.4)} L ${n(cx + dir * half)} ${n(y)} L ${n(cx + dir * 14)} ${n(y + 2.4)} Z"/>`;
  const dots = [-1, 1].map((dir) => `<circle cx="${n(cx + dir * (half + 8))}" cy="${n(y)}" r="2.6"/>`).join('');
  return `
    <g fill="none" stroke-linecap="round" stroke-width="2.6">${scroll(-1)}${scroll(1)}</g>
    <g>${bar(-1)}${bar(1)}${dots}</g>
    <path d="M ${n(cx)} ${n(y - 11)} L ${n(cx + 11)} ${n(y)} L ${n(cx)} ${n(y + 11)} L ${n(cx - 11)} ${n(y)} Z"/>`;
}

/** The crest above the word: a gem between two swept wings. */
function crest(cx, y) {
  const wing = (dir) => {
    const x = (v) => n(cx + dir * v);
    return `<path d="M ${x(8)} ${n(y + 2)} C ${x(30)} ${n(y - 4)} ${x(58)} ${n(y - 2)} ${x(86)} ${n(y + 10)}
      C ${x(60)} ${n(y + 4)} ${x(32)} ${n(y + 6)} ${x(10)} ${n(y + 10)} Z"/>`;
  };
  return `${wing(-1)}${wing(1)}
    <path d="M ${n(cx)} ${n(y - 14)} L ${n(cx + 10)} ${n(y + 4)} L ${n(cx)} ${n(y + 20)} L ${n(cx - 10)} ${n(y + 4)} Z"/>`;
}

export function logoSvg() {
  const w = 587, h = 226, cx = w / 2;
  const baseline = 152, capTop = 78;
  const decoration = `${crest(cx, 40)}${ornamentalRule(cx, 182, 200)}`;
  const word = `<text x="${n(cx)}" y="${baseline}" text-anchor="middle" font-family="${LOGO_FONT}" font-weight="bold"
      font-size="84" letter-spacing="7"><tspan font-size="104">M</tspan>ORVAN<tspan font-size="104">E</tspan></text>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
  <defs>
    <linearGradient id="gold" x1="0" y1="${capTop - 14}" x2="0" y2="${baseline + 4}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#fff4c8"/>
      <stop offset="0.3" stop-color="#f1c964"/>
      <stop offset="0.52" stop-color="#c1862b"/>
      <stop offset="0.6" stop-color="#e9bb55"/>
      <stop offset="1" stop-color="#8a5716"/>
    </linearGradient>
    <linearGradient id="ornGold" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#f6da8e"/>
      <stop offset="1" stop-color="#a86e26"/>
    </linearGradient>
    <!-- Embossing: light from the upper left on the blurred letter shapes, kept inside them. -->
    <filter id="emboss" x="-5%" y="-20%" width="110%" height="150%">
      <feGaussianBlur in="SourceAlpha" stdDeviation="1.6" result="soft"/>
      <feSpecularLighting in="soft" surfaceScale="3" specularConstant="0.9" specularExponent="18" lighting-color="#fff6da" result="highlight">
        <feDistantLight azimuth="225" elevation="48"/>
      </feSpecularLighting>
      <feComposite in="highlight" in2="SourceAlpha" operator="in" result="shine"/>
      <feComposite in="SourceGraphic" in2="shine" operator="arithmetic" k1="0" k2="1" k3="0.65" k4="0" result="lit"/>
      <feGaussianBlur in="SourceAlpha" stdDeviation="3.5" result="shadowBlur"/>
      <feOffset in="shadowBlur" dx="2" dy="4" result="shadowMoved"/>
      <feFlood flood-color="#07060a" flood-opacity="0.9"/>
      <feComposite in2="shadowMoved" operator="in" result="shadow"/>
      <feMerge><feMergeNode in="shadow"/><feMergeNode in="lit"/></feMerge>
    </filter>
  </defs>
  <g filter="url(#emboss)">
    <g fill="url(#ornGold)" stroke="url(#ornGold)" stroke-linejoin="round">${decoration}</g>
  </g>
  <g filter="url(#emboss)">
    <g fill="url(#gold)" stroke="#3d2407" stroke-width="3" stroke-linejoin="round" paint-order="stroke">${word}</g>
  </g>
</svg>
`;
}
