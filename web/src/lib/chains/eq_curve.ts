// The equaliser's drawing: five second-order bands (low shelf, three peaks, high
// shelf; audio-EQ-cookbook coefficients at 48 kHz) summed in dB over 200 points
// from 20 Hz to 20 kHz, and where each band's dot sits. Also the band defaults and
// the ten presets.
//
//   const pts = curvePoints(params);      // [{ x: 0, y: 50 }, ...] in percent of the box
//   bandResponseDb('peak', 1000, 1000, 6, 1) === 6 (to rounding)

export type BandType = 'lowshelf' | 'peak' | 'highshelf';

export interface Band {
  freq: number;
  gain: number;
  q: number;
}

export const SAMPLE_RATE = 48000;
export const BAND_TYPES: BandType[] = ['lowshelf', 'peak', 'peak', 'peak', 'highshelf'];
export const BAND_TYPE_NAMES = ['LOW SHELF', 'PEAK', 'PEAK', 'PEAK', 'HIGH SHELF'];
export const BAND_DEFAULTS: Band[] = [
  { freq: 100, gain: 0, q: 0.707 },
  { freq: 400, gain: 0, q: 1 },
  { freq: 1000, gain: 0, q: 1 },
  { freq: 4000, gain: 0, q: 1 },
  { freq: 10000, gain: 0, q: 0.707 }
];

const b = (freq: number, gain: number, q: number): Band => ({ freq, gain, q });
export const EQ_PRESETS: { name: string; bands: Band[] }[] = [
  { name: 'Flat', bands: [b(100, 0, 0.707), b(400, 0, 1), b(1000, 0, 1), b(4000, 0, 1), b(10000, 0, 0.707)] },
  { name: 'Vocal Presence', bands: [b(100, -1, 0.707), b(400, 2, 1.2), b(1000, 3, 1.4), b(4000, 2.5, 1.2), b(10000, 1, 0.707)] },
  { name: 'Radio Voice', bands: [b(100, -4, 0.707), b(400, 1, 1), b(1000, 3, 1.5), b(4000, 2, 1.2), b(10000, 1.5, 0.707)] },
  { name: 'Bass Boost', bands: [b(100, 6, 0.707), b(400, 3, 1), b(1000, 0, 1), b(4000, -1, 1), b(10000, -1, 0.707)] },
  { name: 'Air', bands: [b(100, 0, 0.707), b(400, 0, 1), b(1000, 0, 1), b(4000, 1, 1), b(10000, 5, 0.707)] },
  { name: 'Podcast', bands: [b(100, -3, 0.707), b(400, 2, 1), b(1000, 2, 1.2), b(4000, 3, 1.4), b(10000, 2, 0.707)] },
  { name: 'Club', bands: [b(100, 6, 0.707), b(400, 2, 1), b(1000, -2, 0.8), b(4000, 0, 1), b(10000, 3, 0.707)] },
  { name: 'Classical', bands: [b(100, 2, 0.707), b(400, 0, 1), b(1000, -1, 0.8), b(4000, 0, 1), b(10000, 2, 0.707)] },
  { name: 'Exciter', bands: [b(100, 0, 0.707), b(400, -1, 1), b(1000, 1, 1), b(4000, 4, 1.8), b(10000, 3, 0.707)] },
  { name: 'Warm', bands: [b(100, 3, 0.707), b(400, 2, 1), b(1000, 0, 1), b(4000, -1, 1), b(10000, -2, 0.707)] }
];

// The 15 parameter changes a preset makes, band by band: freq, gain, q.
export function presetChanges(name: string): { key: string; value: number }[] {
  const preset = EQ_PRESETS.find((p) => p.name === name);
  if (!preset) return [];
  return preset.bands.flatMap((band, i) => [
    { key: `band${i}_freq`, value: band.freq },
    { key: `band${i}_gain`, value: band.gain },
    { key: `band${i}_q`, value: band.q }
  ]);
}

// The bands from an effect's parameters; missing ones take the band defaults.
export function bandsOf(params: [string, number][]): Band[] {
  const map = new Map(params);
  return BAND_DEFAULTS.map((d, i) => ({
    freq: map.get(`band${i}_freq`) ?? d.freq,
    gain: map.get(`band${i}_gain`) ?? d.gain,
    q: map.get(`band${i}_q`) ?? d.q
  }));
}

function coefficients(type: BandType, freq: number, gain: number, q: number) {
  const A = Math.pow(10, gain / 40);
  const w0 = (2 * Math.PI * freq) / SAMPLE_RATE;
  const cos = Math.cos(w0);
  const sin = Math.sin(w0);
  if (type === 'peak') {
    const alpha = sin / (2 * q);
    return { b: [1 + alpha * A, -2 * cos, 1 - alpha * A], a: [1 + alpha / A, -2 * cos, 1 - alpha / A] };
  }
  // Shelf slope 1: alpha = sin / 2 * sqrt(2).
  const alpha = (sin / 2) * Math.SQRT2;
  const s = 2 * Math.sqrt(A) * alpha;
  if (type === 'lowshelf') {
    return {
      b: [A * (A + 1 - (A - 1) * cos + s), 2 * A * (A - 1 - (A + 1) * cos), A * (A + 1 - (A - 1) * cos - s)],
      a: [A + 1 + (A - 1) * cos + s, -2 * (A - 1 + (A + 1) * cos), A + 1 + (A - 1) * cos - s]
    };
  }
  return {
    b: [A * (A + 1 + (A - 1) * cos + s), -2 * A * (A - 1 + (A + 1) * cos), A * (A + 1 + (A - 1) * cos - s)],
    a: [A + 1 - (A - 1) * cos + s, 2 * (A - 1 - (A + 1) * cos), A + 1 - (A - 1) * cos - s]
  };
}

function magnitudeSquared(c: number[], w: number) {
  const re = c[0] + c[1] * Math.cos(w) + c[2] * Math.cos(2 * w);
  const im = -(c[1] * Math.sin(w) + c[2] * Math.sin(2 * w));
  return re * re + im * im;
}

export function bandResponseDb(type: BandType, f: number, freq: number, gain: number, q: number): number {
  const { b: num, a: den } = coefficients(type, freq, gain, q);
  const w = (2 * Math.PI * f) / SAMPLE_RATE;
  const d = magnitudeSquared(den, w);
  if (d < 1e-30) return 0;
  return 10 * Math.log10(magnitudeSquared(num, w) / d);
}

export const CURVE_POINTS = 200;
export const curveFrequency = (i: number) => 20 * Math.pow(1000, i / (CURVE_POINTS - 1));
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function curveDb(bands: Band[], f: number): number {
  return bands.reduce((sum, band, i) => sum + bandResponseDb(BAND_TYPES[i], f, band.freq, band.gain, band.q), 0);
}

export function curvePoints(bands: Band[]): { x: number; y: number }[] {
  return Array.from({ length: CURVE_POINTS }, (_, i) => ({
    x: (i / (CURVE_POINTS - 1)) * 100,
    y: clamp(50 - (curveDb(bands, curveFrequency(i)) / 18) * 50, 2, 98)
  }));
}

export function bandDot(band: Band): { x: number; y: number } {
  return {
    x: clamp((Math.log10(band.freq / 20) / Math.log10(1000)) * 100, 2, 98),
    y: clamp(50 - (band.gain / 18) * 50, 5, 95)
  };
}
