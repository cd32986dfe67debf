// Colour conversions of the accent colour studio.
//
//   hexToHsl('#FF5F00');      // { h: 22, s: 100, l: 50 }
//   hslToHex(22, 100, 50);    // '#FF5E00'
export function hexToHsl(hex: string) {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return { h: 0, s: 0, l: 0 };
  const n = Number.parseInt(m[1], 16);
  const r = ((n >> 16) & 255) / 255;
  const g = ((n >> 8) & 255) / 255;
  const b = (n & 255) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
  }
  return { h: Math.round(h), s: Math.round(s * 100), l: Math.round(l * 100) };
}

export function hslToHex(h: number, s: number, l: number) {
  const sat = s / 100;
  const light = l / 100;
  const k = (n: number) => (n + h / 30) % 12;
  const a = sat * Math.min(light, 1 - light);
  const f = (n: number) => light - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  const part = (x: number) =>
    Math.round(x * 255)
      .toString(16)
      .padStart(2, '0');
  return `#${part(f(0))}${part(f(8))}${part(f(4))}`.toUpperCase();
}

// What the colour field makes of typed text: the upper-case text with "#", and
// the colour when it is complete.
export function readColourText(typed: string) {
  const t = (typed.startsWith('#') ? typed : `#${typed}`).toUpperCase().slice(0, 7);
  return { text: t, colour: /^#[0-9A-F]{6}$/.test(t) ? t : null };
}

export const SWATCHES: [string, string][] = [
  ['Electric Indigo', '#6366F1'],
  ['Cobalt Blue', '#2563EB'],
  ['Azure Sky', '#0EA5E9'],
  ['Nordic Cyan', '#06B6D4'],
  ['Teal Green', '#14B8A6'],
  ['Emerald Mint', '#10B981'],
  ['Spring Lime', '#84CC16'],
  ['Golden Amber', '#F59E0B'],
  ['Solar Orange', '#FF5F00'],
  ['Neon Coral', '#F43F5E'],
  ['Hot Rose', '#EC4899'],
  ['Fuchsia Neon', '#D946EF'],
  ['Cosmic Purple', '#8B5CF6'],
  ['Deep Violet', '#7C3AED'],
  ['Crimson Red', '#EF4444'],
  ['Ochre Yellow', '#EAB308']
];

export const PALETTES: { id: string; label: string; description: string; hue: number; chroma: number }[] = [
  { id: 'default', label: 'Velko Orange', description: 'The signature Velko accent', hue: 39, chroma: 0.2 },
  { id: 'ocean', label: 'Ocean', description: 'Cool blue tones', hue: 245, chroma: 0.18 },
  { id: 'purple', label: 'Purple', description: 'Rich violet accent', hue: 290, chroma: 0.19 },
  { id: 'teal', label: 'Teal', description: 'Fresh nordic cyan', hue: 185, chroma: 0.14 },
  { id: 'amber', label: 'Amber Gold', description: 'Warm golden glow', hue: 75, chroma: 0.18 },
  { id: 'rose', label: 'Rose', description: 'Vibrant neon coral', hue: 15, chroma: 0.2 },
  { id: 'indigo', label: 'Indigo', description: 'Deep cosmic violet', hue: 270, chroma: 0.2 }
];
