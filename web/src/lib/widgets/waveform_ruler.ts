// The time ruler under a waveform: major marks at a step that suits the duration,
// four minor ticks between them, m:ss labels where they fit.
//
//   for (const m of rulerMarks(duration, width)) draw(m.x, m.major, m.label);
import { formatTime } from '$lib/studio/types';

// A marker on the waveform: a 2-pixel line, amber unless given a colour.
export interface WaveMarker {
  time: number;
  colour?: string;
  label?: string;
}

export interface RulerMark {
  x: number;
  major: boolean;
  label: string | null;
}

export const RULER_HEIGHT = 18;
const START_CLEARANCE = 40;
const END_CLEARANCE = 45;
const MINOR_PER_STEP = 4;

// Seconds between major marks, and which of them carry a label (every nth).
export function rulerStep(duration: number): { step: number; labelEvery: number } {
  if (duration <= 60) return { step: 10, labelEvery: 1 };
  if (duration <= 300) return { step: 30, labelEvery: 1 };
  if (duration <= 600) return { step: 60, labelEvery: 1 };
  if (duration <= 1800) return { step: 120, labelEvery: 1 };
  if (duration <= 3600) return { step: 300, labelEvery: 2 };
  return { step: 600, labelEvery: 3 };
}

export function rulerMarks(duration: number, width: number): RulerMark[] {
  if (!(duration > 0) || !(width > 0)) return [];
  const { step, labelEvery } = rulerStep(duration);
  const at = (t: number) => (t / duration) * width;
  const marks: RulerMark[] = [{ x: 0, major: true, label: '00:00' }];
  const minor = step / (MINOR_PER_STEP + 1);
  for (let i = 1; ; i++) {
    const t = i * step;
    for (let m = 1; m <= MINOR_PER_STEP; m++) {
      const tm = t - step + m * minor;
      if (tm < duration) marks.push({ x: at(tm), major: false, label: null });
    }
    if (t >= duration) break;
    const x = at(t);
    const fits = x >= START_CLEARANCE && x <= width - END_CLEARANCE;
    marks.push({ x, major: true, label: fits && i % labelEvery === 0 ? formatTime(t) : null });
  }
  marks.push({ x: width, major: true, label: formatTime(duration) });
  return marks;
}
