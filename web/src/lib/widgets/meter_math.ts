// Segment maths of the level meters.

// Lit segments of the 21-segment master ladder for a level 0..1.
export function masterSegments(level: number): number {
  const l = Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0;
  if (l <= 0.0001) return 0;
  const db = Math.min(0, Math.max(-40, 20 * Math.log10(l)));
  if (db <= -40) return 1;
  let g: number;
  if (db <= -20) g = ((db + 40) / 20) * 5;
  else if (db <= -12) g = 5 + ((db + 20) / 8) * 6;
  else if (db <= -6) g = 11 + ((db + 12) / 6) * 5;
  else g = 16 + ((db + 6) / 6) * 4;
  return Math.round(g) + 1;
}

// The fader's value for the pointer's height fraction: a square law.
export const faderValue = (fraction: number) => {
  const f = Math.min(1, Math.max(0, fraction));
  return f * f;
};

export const clamp01 = (v: number) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
