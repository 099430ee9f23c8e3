// The twenty flags, drawn by hand at 3:2 (30 by 20 units) and turned into data URLs once, at load.

const stripes = (dir: 'h' | 'v', colors: string[]) =>
  colors
    .map((fill, i) => {
      const share = (dir === 'h' ? 20 : 30) / colors.length;
      return dir === 'h'
        ? `<rect y="${i * share}" width="30" height="${share}" fill="${fill}"/>`
        : `<rect x="${i * share}" width="${share}" height="20" fill="${fill}"/>`;
    })
    .join('');

const nordicCross = (field: string, cross: string) =>
  `<rect width="30" height="20" fill="${field}"/>` +
  `<rect x="8.3" width="3.4" height="20" fill="${cross}"/><rect y="8.3" width="30" height="3.4" fill="${cross}"/>`;

// A five-pointed star centred on (cx, cy), its outer radius r.
function star(cx: number, cy: number, r: number, fill: string) {
  const points = Array.from({ length: 10 }, (_, i) => {
    const radius = i % 2 === 0 ? r : r * 0.382;
    const angle = -Math.PI / 2 + (i * Math.PI) / 5;
    return `${(cx + radius * Math.cos(angle)).toFixed(2)},${(cy + radius * Math.sin(angle)).toFixed(2)}`;
  });
  return `<polygon points="${points.join(' ')}" fill="${fill}"/>`;
}

function usStars() {
  const dots: string[] = [];
  for (let row = 0; row < 5; row++)
    for (let col = 0; col < 6; col++)
      dots.push(`<circle cx="${1.2 + col * 1.95}" cy="${1.2 + row * 2.1}" r="0.45" fill="#fff"/>`);
  return dots.join('');
}

const pictures: Record<string, string> = {
  AE: stripes('h', ['#00732f', '#fff', '#000']) + '<rect width="7.5" height="20" fill="#ff0000"/>',
  AT: stripes('h', ['#c8102e', '#fff', '#c8102e']),
  CH:
    '<rect width="30" height="20" fill="#da291c"/>' +
    '<rect x="13.25" y="4" width="3.5" height="12" fill="#fff"/><rect x="9" y="8.25" width="12" height="3.5" fill="#fff"/>',
  DE: stripes('h', ['#000', '#dd0000', '#ffce00']),
  EE: stripes('h', ['#0072ce', '#000', '#fff']),
  ES:
    '<rect width="30" height="20" fill="#aa151b"/><rect y="5" width="30" height="10" fill="#f1bf00"/>' +
    '<rect x="7" y="7.5" width="3.6" height="5" rx="0.8" fill="#aa151b" opacity="0.8"/>',
  FI: nordicCross('#fff', '#002f6c'),
  FR: stripes('v', ['#002654', '#fff', '#ce1126']),
  GB:
    '<rect width="30" height="20" fill="#012169"/>' +
    '<path d="M0 0L30 20M30 0L0 20" stroke="#fff" stroke-width="4"/>' +
    '<path d="M0 0L30 20M30 0L0 20" stroke="#c8102e" stroke-width="1.4"/>' +
    '<path d="M15 0V20M0 10H30" stroke="#fff" stroke-width="6"/>' +
    '<path d="M15 0V20M0 10H30" stroke="#c8102e" stroke-width="3.4"/>',
  IT: stripes('v', ['#009246', '#fff', '#ce2b37']),
  JP: '<rect width="30" height="20" fill="#fff"/><circle cx="15" cy="10" r="6" fill="#bc002d"/>',
  KZ:
    '<rect width="30" height="20" fill="#00afca"/>' +
    '<circle cx="16" cy="8.6" r="3.4" fill="#fec50c"/>' +
    '<path d="M11 14.2q5 2.4 10 0" stroke="#fec50c" stroke-width="1.1" fill="none"/>' +
    '<rect x="2" y="1.5" width="1.4" height="17" fill="#fec50c" opacity="0.9"/>',
  LT: stripes('h', ['#fdb913', '#006a44', '#c1272d']),
  LV: '<rect width="30" height="20" fill="#9e3039"/><rect y="8" width="30" height="4" fill="#fff"/>',
  NL: stripes('h', ['#ae1c28', '#fff', '#21468b']),
  PL: stripes('h', ['#fff', '#dc143c']),
  RU: stripes('h', ['#fff', '#0039a6', '#d52b1e']),
  SE: nordicCross('#006aa7', '#fecc00'),
  TR:
    '<rect width="30" height="20" fill="#e30a17"/>' +
    '<circle cx="11" cy="10" r="5" fill="#fff"/><circle cx="12.25" cy="10" r="4" fill="#e30a17"/>' +
    star(17.6, 10, 2.4, '#fff'),
  US:
    stripes(
      'h',
      Array.from({ length: 13 }, (_, i) => (i % 2 === 0 ? '#b22234' : '#fff')),
    ) +
    `<rect width="12" height="${(7 * 20) / 13}" fill="#3c3b6e"/>` +
    usStars(),
};

const DATA_URL = 'data:image/svg+xml;charset=utf-8,';

function toDataUrl(body: string) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20" viewBox="0 0 30 20">${body}</svg>`;
  return DATA_URL + encodeURIComponent(svg);
}

const flagUrls = new Map(Object.entries(pictures).map(([code, body]) => [code, toDataUrl(body)]));

// The flag picture of an upper-case country code, or undefined when the code has none.
export function flagUrl(code: string): string | undefined {
  return flagUrls.get(code);
}

export const FLAG_CODES: readonly string[] = [...flagUrls.keys()];

// One style rule a country: every box of that country shows the one picture the rule decodes,
// so a list of hundreds of servers costs a row one attribute instead of an image of its own.
export function flagStyleRules(): string {
  return [...flagUrls].map(([code, url]) => `.flag[data-flag="${code}"]{background-image:url("${url}")}`).join('\n');
}
