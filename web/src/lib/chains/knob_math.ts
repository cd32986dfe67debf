// A knob's travel and text: value to position (linear or logarithmic) and back,
// snapped to the step, the wheel and key increments, and how the value reads.
//
//   knobPosition(1000, 20, 20000, true)   // 0.566...
//   formatKnob(12500, 'Hz', 1)            // "12.5k"

export interface KnobRange {
  min: number;
  max: number;
  step: number;
  logarithmic: boolean;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const floorLog = (v: number) => Math.log10(Math.max(1e-9, v));

export function knobPosition(value: number, r: Pick<KnobRange, 'min' | 'max' | 'logarithmic'>): number {
  if (r.logarithmic) return clamp01((floorLog(value) - floorLog(r.min)) / (floorLog(r.max) - floorLog(r.min) || 1));
  return clamp01((value - r.min) / (r.max - r.min || 1));
}

const decimalsOf = (step: number) => {
  const text = String(step);
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : Math.min(4, text.length - dot - 1);
};

export function snap(value: number, r: KnobRange): number {
  let v = value;
  if (r.step > 0) v = Number((Math.round(v / r.step) * r.step).toFixed(decimalsOf(r.step)));
  return Math.min(r.max, Math.max(r.min, v));
}

export function knobValue(position: number, r: KnobRange): number {
  const p = clamp01(position);
  const raw = r.logarithmic ? Math.pow(10, floorLog(r.min) + p * (floorLog(r.max) - floorLog(r.min))) : r.min + p * (r.max - r.min);
  return snap(raw, r);
}

const usableStep = (r: KnobRange) => r.step > 0 && r.max > r.min && !r.logarithmic;

// How far one wheel notch moves the knob, as a share of its travel.
export function wheelDelta(r: KnobRange, fine: boolean): number {
  if (!usableStep(r)) return fine ? 0.005 : 0.02;
  return (r.step / (r.max - r.min)) * (fine ? 1 : 2);
}

// Up/Right +1, Down/Left -1, PageUp +5, PageDown -5 steps (a fifth with Shift), as a
// share of the travel; null for keys the knob does not take.
export function keyDelta(key: string, r: KnobRange, fine: boolean): number | null {
  const steps = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 5, PageDown: -5 }[key];
  if (steps === undefined) return null;
  const unit = usableStep(r) ? r.step / (r.max - r.min) : 0.01;
  return steps * unit * (fine ? 0.2 : 1);
}

// Pointer angle: -225 at the minimum to +45 degrees at the maximum.
export const knobAngle = (position: number) => -225 + clamp01(position) * 270;

export function defaultKnobValue(r: KnobRange, given: number | undefined): number {
  if (given !== undefined) return given;
  return r.logarithmic ? r.min : snap((r.min + r.max) / 2, r);
}

const trimZeros = (text: string) => (text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text);

export function formatKnob(value: number, unit: string, step: number): string {
  switch (unit) {
    case 'Hz':
      if (value >= 1000) return `${trimZeros((value / 1000).toFixed(value >= 10000 ? 1 : 2))}k`;
      return String(Math.round(value));
    case 'Q':
      return value.toFixed(2);
    case 'dB':
    case 'dBFS':
      return `${value > 0 ? '+' : ''}${value.toFixed(1)}`;
    case 'ms':
      return value >= 100 ? String(Math.round(value)) : value.toFixed(1).replace(/\.0$/, '');
    case ':1':
      return value.toFixed(1);
    default:
      if (step < 0.1) return value.toFixed(2);
      if (step < 1) return value.toFixed(1);
      return String(Math.round(value));
  }
}
