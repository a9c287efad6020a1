// The header scene, 1106 × 351: a castle on a hill at dusk, layered mountains, stars, a crescent
// moon and mist, in the page's dark blues with bronze light. Built procedurally as SVG from a
// fixed seed, rendered by rsvg-convert, then finished on the pixels (dither, bottom fade).
import { n, ridgeNoise, seededRandom } from './render.mjs';

export const HERO_W = 1106;
export const HERO_H = 351;
const SEED = 0x4d6f7276; // "Morv"

/** Where the evening light comes from: low behind the castle's hill. */
const GLOW = { x: 790, y: 214 };
const CASTLE_SCALE = 0.82;

function smooth(t) {
  const c = Math.min(1, Math.max(0, t));
  return c * c * (3 - 2 * c);
}

/**
 * A mountain range's skyline: a few shaped peaks plus jagged detail.
 * Returns y for every x step as [x, y] points.
 */
function skyline(random, { base, peaks, detail, freq, step = 2 }) {
  const noise = ridgeNoise(random, { octaves: 6, persistence: 0.52 });
  const pts = [];
  for (let x = -10; x <= HERO_W + 10; x += step) {
    let lift = 0;
    for (const p of peaks) {
      const d = Math.abs(x - p.x) / p.w;
      if (d < 1) lift = Math.max(lift, p.h * Math.pow(1 - d, p.sharp ?? 1.4));
    }
    // Ridged noise: sharp crests rather than rounded bumps.
    const jag = (1 - Math.abs(noise(x * freq))) * detail;
    pts.push([x, base - lift - jag]);
  }
  return pts;
}

const polyline = (pts) => pts.map(([x, y], i) => `${i ? 'L' : 'M'} ${n(x)} ${n(y)}`).join(' ');
const closedRange = (pts) => `${polyline(pts)} L ${HERO_W + 10} ${HERO_H + 10} L -10 ${HERO_H + 10} Z`;

/**
 * The sides of the peaks that face the light, as polygons: from each apex down the lit slope to
 * a shadow line that runs back up to the apex.
 */
function litFaces(random, pts, peaks) {
  const faces = [];
  for (const p of peaks) {
    const dir = p.x < GLOW.x ? 1 : -1; // the slope that looks towards the light
    const apexIndex = pts.reduce((best, pt, i) => (Math.abs(pt[0] - p.x) < Math.abs(pts[best][0] - p.x) ? i : best), 0);
    let top = apexIndex;
    for (let i = apexIndex - 6; i <= apexIndex + 6; i++) if (pts[i] && pts[i][1] < pts[top][1]) top = i;
    const [ax, ay] = pts[top];
    const slope = [];
    for (let i = top; i >= 0 && i < pts.length && Math.abs(pts[i][0] - ax) < p.w * 0.8; i += dir) slope.push(pts[i]);
    const [ex, ey] = slope[slope.length - 1];
    // The shadow line wanders from the end of the slope back to the apex.
    const back = [];
    const steps = 14;
    for (let k = 1; k < steps; k++) {
      const t = k / steps;
      const x = ex + (ax - ex) * t + dir * -(random() * 10 + 4) * Math.sin(Math.PI * t);
      const y = ey + (ay - ey) * t + (random() - 0.3) * 8 * Math.sin(Math.PI * t) + 18 * Math.sin(Math.PI * t);
      back.push([x, y]);
    }
    // Faces nearer the light catch more of it.
    const closeness = 1 - Math.min(1, Math.abs(ax - GLOW.x) / 700);
    faces.push({ d: `${polyline(slope)} ${back.map(([x, y]) => `L ${n(x)} ${n(y)}`).join(' ')} Z`, light: closeness });
  }
  return faces;
}

/** Pine trees along a skyline, as one path of narrow layered triangles. */
function pines(random, pts, { every, height }) {
  let d = '';
  for (let i = 0; i < pts.length; i += 1) {
    if (random() > every) continue;
    const [x, y] = pts[i];
    const h = height * (0.55 + random() * 0.7);
    const w = h * 0.32;
    for (let tier = 0; tier < 3; tier++) {
      const top = y - h + tier * h * 0.24;
      const bottom = y - h * 0.25 + tier * h * 0.12;
      const half = w * (0.45 + tier * 0.28);
      d += `M ${n(x)} ${n(top)} L ${n(x + half)} ${n(bottom)} L ${n(x - half)} ${n(bottom)} Z `;
    }
    d += `M ${n(x - 0.8)} ${n(y - h * 0.3)} H ${n(x + 0.8)} V ${n(y + 2)} H ${n(x - 0.8)} Z `;
  }
  return d;
}

function stars(random) {
  const out = [];
  for (let i = 0; i < 260; i++) {
    const x = random() * HERO_W;
    const y = Math.pow(random(), 1.6) * 190;
    const fade = 1 - smooth((y - 40) / 150);
    const bright = random();
    const r = 0.35 + bright * bright * 1.1;
    const opacity = (0.35 + 0.65 * random()) * fade;
    if (opacity < 0.08) continue;
    const tint = random() < 0.2 ? '#ffe9c4' : random() < 0.3 ? '#cfe0ff' : '#ffffff';
    out.push(`<circle cx="${n(x)}" cy="${n(y)}" r="${n(r)}" fill="${tint}" opacity="${n(opacity)}"/>`);
    if (bright > 0.93 && fade > 0.6) {
      // A few bright stars get a soft four-point sparkle.
      const s = 4 + bright * 4;
      out.push(`<path d="M ${n(x - s)} ${n(y)} H ${n(x + s)} M ${n(x)} ${n(y - s)} V ${n(y + s)}" stroke="${tint}" stroke-width="0.6" opacity="${n(opacity * 0.7)}"/>`);
    }
  }
  return out.join('\n    ');
}

/** The castle: keep, towers, walls and a spire, drawn from its base line at y = 0. */
function castle() {
  const merlons = (x0, x1, y, size = 5) => {
    let d = '';
    for (let x = x0; x + size <= x1 + 0.01; x += size * 2) d += `M ${n(x)} ${n(y)} h ${size} v ${-size} h ${-size} Z `;
    return d;
  };
  const tower = (x, w, top, roof) =>
    `M ${x} 0 V ${top} H ${x + w} V 0 Z M ${n(x - 2)} ${top} H ${n(x + w + 2)} V ${top + 4} H ${n(x - 2)} Z ` +
    (roof ? `M ${n(x - 3)} ${top} L ${n(x + w / 2)} ${top - roof} L ${n(x + w + 3)} ${top} Z ` : merlons(x - 2, x + w + 2, top, 4));
  let d = '';
  // Rock under the walls, so the castle grows out of the hill rather than sitting on it.
  d += `M -104 14 L -96 4 L -86 2 L -78 -8 L -60 -4 L -40 -10 L 20 -8 L 90 -12 L 128 -6 L 136 0 L 142 6 L 150 8 L 158 18 L 170 40 L -130 40 L -118 24 Z `;
  d += `M -70 -4 V -38 H 120 V -4 Z ` + merlons(-70, 120, -38, 5); // curtain wall
  d += tower(-84, 18, -62, 26); // left round tower with a cone
  d += tower(-14, 46, -92, 0); // keep
  d += `M -6 -92 V -104 H 24 V -92 Z ` + merlons(-8, 26, -104, 4); // keep's upper storey
  d += tower(40, 14, -128, 44); // the tall spire
  d += `M 41 -128 h 12 v 6 h -12 Z`;
  d += tower(78, 20, -70, 30); // right tower
  d += tower(114, 14, -50, 20); // small corner tower
  // A flag on the spire.
  d += `M 46.6 -172 V -184 L 56 -181 L 46.6 -178 Z M 46.2 -184 h 0.9 v 12 h -0.9 Z`;
  const windows = [
    [-78, -46, 3, 5], [-2, -70, 3, 6], [10, -70, 3, 6], [22, -78, 3, 6], [44.5, -110, 3, 6],
    [84, -56, 3, 5], [4, -98, 2.5, 4], [60, -24, 3, 5], [-40, -24, 3, 4], [118, -38, 2.5, 4],
  ];
  const lights = windows
    .map(([x, y, w, h]) => `<path d="M ${x} ${y + h} V ${y + w / 2} A ${w / 2} ${w / 2} 0 0 1 ${x + w} ${y + w / 2} V ${y + h} Z"/>`)
    .join('');
  return { outline: d, lights };
}

/**
 * A band of drifting mist: stretched fractal noise, strongest along the band's middle line.
 * Each band has its own noise seed so no two look alike.
 */
function mistBand(y, height, opacity, seed) {
  return `<g opacity="${opacity}">
    <filter id="mist${seed}" x="0" y="0" width="100%" height="100%">
      <feTurbulence type="fractalNoise" baseFrequency="0.006 0.05" numOctaves="4" seed="${seed}" result="noise"/>
      <feColorMatrix in="noise" type="matrix" values="0 0 0 0 0.72  0 0 0 0 0.71  0 0 0 0 0.8  0 0 0 2.2 -0.75"/>
      <feComposite in2="SourceAlpha" operator="in"/>
      <feGaussianBlur stdDeviation="1.5"/>
    </filter>
    <rect x="0" y="${y}" width="${HERO_W}" height="${height}" fill="url(#mist)" filter="url(#mist${seed})"/>
  </g>`;
}

export function heroSvg() {
  const random = seededRandom(SEED);

  const far = {
    base: 236, detail: 14, freq: 0.011,
    peaks: [{ x: 60, h: 62, w: 170 }, { x: 250, h: 88, w: 190 }, { x: 440, h: 46, w: 150 }, { x: 600, h: 74, w: 150 },
      { x: 1000, h: 78, w: 150 }, { x: 1110, h: 50, w: 120 }],
  };
  const mid = {
    base: 262, detail: 14, freq: 0.016,
    peaks: [{ x: 130, h: 92, w: 200 }, { x: 360, h: 60, w: 170 }, { x: 560, h: 40, w: 190 }, { x: 1010, h: 74, w: 170 }],
  };
  const hill = {
    base: 300, detail: 7, freq: 0.02,
    peaks: [{ x: 880, h: 78, w: 290, sharp: 1.1 }, { x: 250, h: 34, w: 260, sharp: 1.2 }],
  };
  const near = {
    base: 340, detail: 8, freq: 0.03,
    peaks: [{ x: 40, h: 60, w: 240, sharp: 1.2 }, { x: 520, h: 18, w: 220, sharp: 1.2 }, { x: 1106, h: 48, w: 230, sharp: 1.2 }],
  };
  const distant = {
    base: 224, detail: 10, freq: 0.02,
    peaks: [{ x: 350, h: 40, w: 160 }, { x: 760, h: 30, w: 140 }, { x: 900, h: 44, w: 120 }],
  };
  const distantPts = skyline(random, distant);
  const farPts = skyline(random, far);
  const midPts = skyline(random, mid);
  const hillPts = skyline(random, hill);
  const nearPts = skyline(random, near);
  const farFaces = litFaces(random, farPts, far.peaks);
  const midFaces = litFaces(random, midPts, mid.peaks);

  // The castle stands on the hill's crest.
  const crest = hillPts.reduce((best, p) => (p[1] < best[1] ? p : best));
  const castleX = crest[0] - 30, castleY = crest[1] + 6;
  const keep = castle();

  const starLayer = stars(random);
  const hillTrees = pines(random, hillPts.filter(([x]) => x < castleX - 120 || x > castleX + 170), { every: 0.28, height: 16 });
  const nearTrees = pines(random, nearPts, { every: 0.45, height: 30 });

  const birds = [[700, 120], [716, 112], [728, 124], [744, 116]]
    .map(([x, y]) => `M ${x - 4} ${y - 2} Q ${x - 2} ${y - 3} ${x} ${y} Q ${x + 2} ${y - 3} ${x + 4} ${y - 2}`)
    .join(' ');

  return `<svg xmlns="http://www.w3.org/2000/svg" width="${HERO_W}" height="${HERO_H}" viewBox="0 0 ${HERO_W} ${HERO_H}">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="${HERO_H}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#0a0f22"/>
      <stop offset="0.2" stop-color="#0f1a36"/>
      <stop offset="0.36" stop-color="#1e2e54"/>
      <stop offset="0.47" stop-color="#46496e"/>
      <stop offset="0.56" stop-color="#a9745a"/>
      <stop offset="0.64" stop-color="#e3a863"/>
      <stop offset="1" stop-color="#efbd78"/>
    </linearGradient>
    <radialGradient id="glow" cx="${GLOW.x}" cy="${GLOW.y}" r="520" gradientUnits="userSpaceOnUse" gradientTransform="translate(${GLOW.x} ${GLOW.y}) scale(1 0.38) translate(${-GLOW.x} ${-GLOW.y})">
      <stop offset="0" stop-color="#ffe2a8" stop-opacity="1"/>
      <stop offset="0.12" stop-color="#ffc77e" stop-opacity="0.85"/>
      <stop offset="0.3" stop-color="#e79a58" stop-opacity="0.5"/>
      <stop offset="0.6" stop-color="#8f5a52" stop-opacity="0.18"/>
      <stop offset="1" stop-color="#8f5a52" stop-opacity="0"/>
    </radialGradient>
    <!-- The far side of the sky stays cool: a blue veil over the left half. -->
    <linearGradient id="veil" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#0b1430" stop-opacity="0.7"/>
      <stop offset="0.45" stop-color="#0b1430" stop-opacity="0.15"/>
      <stop offset="0.7" stop-color="#0b1430" stop-opacity="0"/>
    </linearGradient>
    <!-- Away from the glow the land sinks into blue shadow. -->
    <radialGradient id="falloff" cx="${GLOW.x}" cy="${GLOW.y}" r="900" gradientUnits="userSpaceOnUse">
      <stop offset="0.15" stop-color="#0a1026" stop-opacity="0"/>
      <stop offset="0.8" stop-color="#0a1026" stop-opacity="0.45"/>
    </radialGradient>
    <linearGradient id="farFill" x1="0" y1="130" x2="0" y2="260" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#3c4a72"/>
      <stop offset="1" stop-color="#5e5a78"/>
    </linearGradient>
    <linearGradient id="midFill" x1="0" y1="160" x2="0" y2="290" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#243052"/>
      <stop offset="1" stop-color="#33395a"/>
    </linearGradient>
    <linearGradient id="hillFill" x1="0" y1="210" x2="0" y2="330" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#161d36"/>
      <stop offset="1" stop-color="#1c2139"/>
    </linearGradient>
    <linearGradient id="nearFill" x1="0" y1="270" x2="0" y2="351" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#0b0f1f"/>
      <stop offset="1" stop-color="#10131f"/>
    </linearGradient>
    <!-- Rim light: strongest on the ridges nearest the glow. -->
    <linearGradient id="rim" x1="0" y1="0" x2="${HERO_W}" y2="0" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#e7a763" stop-opacity="0.1"/>
      <stop offset="${n(GLOW.x / HERO_W - 0.22)}" stop-color="#e7a763" stop-opacity="0.35"/>
      <stop offset="${n(GLOW.x / HERO_W)}" stop-color="#ffd08a" stop-opacity="0.95"/>
      <stop offset="${n(GLOW.x / HERO_W + 0.18)}" stop-color="#e7a763" stop-opacity="0.35"/>
      <stop offset="1" stop-color="#e7a763" stop-opacity="0.12"/>
    </linearGradient>
    <linearGradient id="mist" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#9fa0b8" stop-opacity="0"/>
      <stop offset="0.5" stop-color="#9fa0b8" stop-opacity="0.5"/>
      <stop offset="1" stop-color="#9fa0b8" stop-opacity="0"/>
    </linearGradient>
    <radialGradient id="moonHalo">
      <stop offset="0" stop-color="#fdf1d0" stop-opacity="0.5"/>
      <stop offset="1" stop-color="#fdf1d0" stop-opacity="0"/>
    </radialGradient>
    <mask id="crescent">
      <circle cx="150" cy="62" r="18" fill="#fff"/>
      <circle cx="160" cy="55" r="15.5" fill="#000"/>
    </mask>
    <filter id="soft" x="-10%" y="-50%" width="120%" height="200%"><feGaussianBlur stdDeviation="6"/></filter>
    <filter id="softer" x="-10%" y="-100%" width="120%" height="300%"><feGaussianBlur stdDeviation="14"/></filter>
    <filter id="haze" x="-5%" y="-5%" width="110%" height="110%"><feGaussianBlur stdDeviation="0.8"/></filter>
    <filter id="windowGlow" x="-100%" y="-100%" width="300%" height="300%">
      <feGaussianBlur stdDeviation="2.2" result="b"/>
      <feMerge><feMergeNode in="b"/><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge>
    </filter>
    <!-- Brush grain: stretched fractal noise turned into faint light strokes across the slopes. -->
    <filter id="grain" x="0" y="0" width="100%" height="100%">
      <feTurbulence type="fractalNoise" baseFrequency="0.06 0.3" numOctaves="3" seed="7" result="noise"/>
      <feColorMatrix in="noise" type="matrix" values="0 0 0 0 0.5  0 0 0 0 0.5  0 0 0 0 0.55  0 0 0 1.4 -0.55"/>
      <feComposite in2="SourceAlpha" operator="in"/>
    </filter>
    <filter id="clouds" x="0" y="0" width="100%" height="100%">
      <feTurbulence type="fractalNoise" baseFrequency="0.004 0.03" numOctaves="4" seed="11" result="noise"/>
      <feColorMatrix in="noise" type="matrix" values="0 0 0 0 0.78  0 0 0 0 0.52  0 0 0 0 0.4  0 0 0 2.6 -1.25"/>
      <feComposite in2="SourceAlpha" operator="in"/>
    </filter>
  </defs>

  <rect width="${HERO_W}" height="${HERO_H}" fill="url(#sky)"/>
  <rect width="${HERO_W}" height="${HERO_H}" fill="url(#glow)"/>
  <rect width="${HERO_W}" height="${HERO_H}" fill="url(#veil)"/>
  <g>
    ${starLayer}
  </g>
  <circle cx="150" cy="62" r="60" fill="url(#moonHalo)"/>
  <rect x="120" y="30" width="60" height="60" fill="#fff5dc" mask="url(#crescent)"/>
  <!-- Thin evening clouds above the horizon, lit from below. -->
  <rect x="0" y="110" width="${HERO_W}" height="110" fill="url(#mist)" filter="url(#clouds)" opacity="0.8"/>
  <ellipse cx="${GLOW.x - 60}" cy="186" rx="330" ry="5" fill="#f0b878" opacity="0.35" filter="url(#soft)"/>
  <ellipse cx="${GLOW.x + 120}" cy="202" rx="260" ry="4" fill="#f5c389" opacity="0.3" filter="url(#soft)"/>
  <ellipse cx="360" cy="170" rx="260" ry="4" fill="#8c7a8e" opacity="0.3" filter="url(#soft)"/>

  <path d="${closedRange(distantPts)}" fill="#8a7488" opacity="0.45" filter="url(#haze)"/>
  ${mistBand(190, 60, 0.5, 3)}
  <g filter="url(#haze)">
    <path d="${closedRange(farPts)}" fill="url(#farFill)"/>
    ${farFaces.map((f) => `<path d="${f.d}" fill="#d2a68a" opacity="${n(0.14 + 0.4 * f.light)}"/>`).join('')}
    <path d="${polyline(farPts)}" fill="none" stroke="url(#rim)" stroke-width="1.2" opacity="0.55"/>
  </g>
  <path d="${closedRange(farPts)}" fill="#fff" filter="url(#grain)" opacity="0.1"/>
  <path d="${closedRange(farPts)}" fill="url(#falloff)" opacity="0.7"/>
  ${mistBand(212, 56, 0.75, 5)}

  <path d="${closedRange(midPts)}" fill="url(#midFill)"/>
  ${midFaces.map((f) => `<path d="${f.d}" fill="#b48a7c" opacity="${n(0.12 + 0.36 * f.light)}"/>`).join('')}
  <path d="${polyline(midPts)}" fill="none" stroke="url(#rim)" stroke-width="1.3" opacity="0.75"/>
  <path d="${closedRange(midPts)}" fill="#fff" filter="url(#grain)" opacity="0.12"/>
  <path d="${closedRange(midPts)}" fill="url(#falloff)"/>
  ${mistBand(244, 50, 0.7, 9)}

  <g fill="url(#hillFill)">
    <path d="${closedRange(hillPts)}"/>
    <path d="${hillTrees}"/>
  </g>
  <path d="${polyline(hillPts)}" fill="none" stroke="url(#rim)" stroke-width="1.1" opacity="0.8" filter="url(#haze)"/>
  <path fill="url(#hillFill)" transform="translate(${n(castleX)} ${n(castleY)}) scale(${CASTLE_SCALE})" d="${keep.outline}"/>
  <g transform="translate(${n(castleX)} ${n(castleY)}) scale(${CASTLE_SCALE})" fill="#ffcf7e" filter="url(#windowGlow)">${keep.lights}</g>
  <path d="${birds}" fill="none" stroke="#141a30" stroke-width="1.1" stroke-linecap="round"/>
  ${mistBand(280, 46, 0.55, 13)}

  <g fill="url(#nearFill)">
    <path d="${closedRange(nearPts)}"/>
    <path d="${nearTrees}"/>
  </g>
  <path d="${polyline(nearPts)}" fill="none" stroke="url(#rim)" stroke-width="1" opacity="0.5"/>
</svg>
`;
}

/**
 * Finishing on the pixels: a faint ordered dither against banding in the dark gradients, and
 * the lowest rows fading out (and the top rows a little) so the picture melts into the page's
 * background.
 */
export function finishHero(rgba, random = seededRandom(SEED + 1)) {
  const fadeStart = HERO_H - 70, topFade = 14;
  for (let y = 0; y < HERO_H; y++) {
    const alpha = (1 - smooth((y - fadeStart) / (HERO_H - fadeStart))) * (0.35 + 0.65 * smooth(y / topFade));
    for (let x = 0; x < HERO_W; x++) {
      const i = (y * HERO_W + x) * 4;
      const jitter = (random() - 0.5) * 2.2;
      for (let c = 0; c < 3; c++) rgba[i + c] = Math.max(0, Math.min(255, Math.round(rgba[i + c] + jitter)));
      rgba[i + 3] = Math.round(rgba[i + 3] * alpha);
    }
  }
  return rgba;
}
