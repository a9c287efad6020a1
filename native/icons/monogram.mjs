// The shard's monogram: a serif capital M drawn for this project on a 1000-unit square.
// A Roman-style M: thin left stem, thick left diagonal, thin right diagonal, thick right
// stem, a pointed vertex dipping just below the baseline, bracketed serifs.

/** Outline of the letter, clockwise, in the 1000-unit design square (y down). */
export const M_PATH = [
  'M 118 160',                        // top-left serif tip
  'L 300 160',                        // flat top over thin stem and thick diagonal
  'L 513 640',                        // thick diagonal, right edge, down to the inner notch
  'L 705 160',                        // thin diagonal, left edge, back up
  'L 888 160',                        // top of the thick right stem to its serif tip
  'L 888 182',
  'Q 846 188 842 228',                // bracket into the right stem
  'L 842 790',
  'Q 846 826 892 830',                // bracket into the bottom-right serif
  'L 892 850',
  'L 676 850',
  'L 676 830',
  'Q 724 826 730 790',                // bracket from the serif into the stem's left edge
  'L 730 236',
  'L 481 868',                        // thin diagonal, right edge, down to the vertex
  'L 221 276',                        // thick diagonal, left edge, up to the thin stem
  'L 221 796',
  'Q 224 828 268 832',                // bracket into the bottom-left serif
  'L 268 850',
  'L 120 850',
  'L 120 832',
  'Q 166 828 170 796',
  'L 170 226',
  'Q 166 190 118 184',                // bracket into the top-left serif
  'Z',
].join(' ');

/**
 * The icon as SVG: the gold M over a soft dark shadow on a transparent ground.
 * `size` is the pixel size of the square; `detail` adds the finer highlights that only
 * show at large sizes.
 */
export function monogramSvg(size, { detail = size >= 64 } = {}) {
  // Small sizes get a wider dark outline and slightly bolder strokes (a gold stroke over the
  // fill) so the thin stem survives at 32 pixels; their shadow spreads less.
  const blur = size >= 64 ? 18 : 10;
  const shadowOffset = size >= 64 ? [22, 26] : [26, 30];
  const highlight = detail
    ? `<path d="${M_PATH}" fill="none" stroke="url(#edge)" stroke-width="10" stroke-linejoin="round" clip-path="url(#inside)"/>`
    : '';
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 1000 1000">
  <defs>
    <linearGradient id="gold" x1="0" y1="160" x2="0" y2="868" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#fff1b8"/>
      <stop offset="0.18" stop-color="#f3cf6a"/>
      <stop offset="0.5" stop-color="#d49a2a"/>
      <stop offset="0.62" stop-color="#f0c55c"/>
      <stop offset="1" stop-color="#8f5a14"/>
    </linearGradient>
    <linearGradient id="edge" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#fff8dc" stop-opacity="0.9"/>
      <stop offset="1" stop-color="#fff8dc" stop-opacity="0"/>
    </linearGradient>
    <clipPath id="inside"><path d="${M_PATH}"/></clipPath>
    <filter id="shadow" x="-20%" y="-20%" width="140%" height="140%">
      <feGaussianBlur stdDeviation="${blur}"/>
    </filter>
  </defs>
  <g transform="translate(-5 -4)">
    <path d="${M_PATH}" fill="#120b04" fill-opacity="0.85" transform="translate(${shadowOffset.join(' ')})" filter="url(#shadow)"/>
    <path d="${M_PATH}" fill="#120b04" fill-opacity="0.7" transform="translate(${shadowOffset.map((v) => v / 2).join(' ')})"/>
    <path d="${M_PATH}" fill="url(#gold)" stroke="#4a2c08" stroke-width="${size >= 64 ? 8 : 40}" stroke-linejoin="miter" paint-order="stroke"/>
    ${detail ? '' : `<path d="${M_PATH}" fill="none" stroke="url(#gold)" stroke-width="14" stroke-linejoin="miter"/>`}
    ${highlight}
  </g>
</svg>
`;
}
