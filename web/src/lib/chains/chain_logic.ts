// What the chain editors know about effects: the types offered and the order a
// chain is kept in, the ranges and labels of each parameter, the moves that put a
// chain into processing order, and the per-(card, parameter) command debounce.
//
//   const moves = sortMoves(['compressor', 'limiter', 'noise_gate']);  // [{2→1}, {1→0}]
//   const range = paramRange('band2_gain');   // { label: 'Band 3 (1kHz) Gain', unit: 'dB', min: -18, ... }
import type { IconName } from '$lib/icons/icons';

export interface ProcessorType {
  id: string;
  label: string;
  order: number;
  icon: IconName;
}

export const PROCESSOR_TYPES: ProcessorType[] = [
  { id: 'noise_gate', label: 'Noise Gate', order: 10, icon: 'gate' },
  { id: 'highpass', label: 'High-Pass Filter', order: 20, icon: 'highpass' },
  { id: 'lowpass', label: 'Low-Pass Filter', order: 30, icon: 'lowpass' },
  { id: 'equalizer', label: '5-Band Parametric EQ', order: 40, icon: 'wave' },
  { id: 'graphic_eq', label: '5-Band Graphic EQ', order: 45, icon: 'bars' },
  { id: 'compressor', label: 'Compressor', order: 50, icon: 'compress' },
  { id: 'limiter', label: 'Brick-Wall Limiter', order: 60, icon: 'limit' },
  { id: 'stereo_enhancer', label: 'Stereo Enhancer', order: 70, icon: 'stereo' }
];

export const VOICE_PRESETS = ['broadcast_voice', 'music_dj', 'podcast'];
export const presetLabel = (name: string) => name.replace(/_/g, ' ');

const typeOf = (id: string) => PROCESSOR_TYPES.find((t) => t.id === id);
export const processorOrder = (id: string) => typeOf(id)?.order ?? 999;
export const processorLabel = (id: string) => typeOf(id)?.label ?? id;

export interface ParamRange {
  label: string;
  unit: string;
  min: number;
  max: number;
  step: number;
}

const SPECS: Record<string, ParamRange> = {
  freq: { label: 'Freq', unit: 'Hz', min: 20, max: 20000, step: 1 },
  q: { label: 'Q', unit: '', min: 0.1, max: 10, step: 0.01 },
  width: { label: 'Width', unit: '', min: 0, max: 2, step: 0.01 },
  threshold: { label: 'Threshold', unit: 'dB', min: -60, max: 0, step: 0.5 },
  ratio: { label: 'Ratio', unit: ':1', min: 1, max: 20, step: 0.1 },
  attack_ms: { label: 'Attack', unit: 'ms', min: 0.1, max: 200, step: 0.1 },
  release_ms: { label: 'Release', unit: 'ms', min: 1, max: 2000, step: 1 },
  makeup_gain: { label: 'Makeup', unit: 'dB', min: 0, max: 24, step: 0.1 },
  knee: { label: 'Knee', unit: 'dB', min: 0, max: 12, step: 0.1 },
  hold_ms: { label: 'Hold', unit: 'ms', min: 0, max: 1000, step: 1 },
  ceiling: { label: 'Ceiling', unit: 'dBFS', min: -12, max: 0, step: 0.1 }
};

export const BAND_NAMES = ['100', '400', '1k', '4k', '10k'];

export function paramRange(name: string): ParamRange {
  if (SPECS[name]) return SPECS[name];
  const band = /^band([0-4])_(gain|freq|q)$/.exec(name);
  if (band) {
    const prefix = `Band ${Number(band[1]) + 1} (${BAND_NAMES[Number(band[1])]}Hz)`;
    if (band[2] === 'gain') return { label: `${prefix} Gain`, unit: 'dB', min: -18, max: 18, step: 0.5 };
    if (band[2] === 'freq') return { label: `${prefix} Freq`, unit: 'Hz', min: 20, max: 20000, step: 1 };
    return { label: `${prefix} Q`, unit: '', min: 0.1, max: 10, step: 0.01 };
  }
  return { label: name, unit: '', min: 0, max: 1, step: 0.01 };
}

export interface Move {
  from: number;
  to: number;
}

// The moves, one place up at a time, that put a chain into processing order
// (a stable sort by the types' order values).
export function sortMoves(names: string[]): Move[] {
  const current = names.map((name, i) => ({ name, i }));
  const target = [...current].sort((a, b) => processorOrder(a.name) - processorOrder(b.name));
  const moves: Move[] = [];
  for (let p = 0; p < target.length; p++) {
    let k = current.indexOf(target[p]);
    while (k > p) {
      moves.push({ from: k, to: k - 1 });
      [current[k - 1], current[k]] = [current[k], current[k - 1]];
      k--;
    }
  }
  return moves;
}

// Where each original index ends up after the moves (for marks that follow their card).
export function applyMoves<T>(items: T[], moves: Move[]): T[] {
  const out = [...items];
  for (const { from, to } of moves) out.splice(to, 0, ...out.splice(from, 1));
  return out;
}

interface Timers {
  setTimer(cb: () => void, ms: number): number;
  clearTimer(id: number): void;
}

export const PARAM_DEBOUNCE_MS = 80;

// Runs the latest job per key once no newer one arrived for `ms`.
export class Debouncer {
  private readonly pending = new Map<string, { timer: number; job: () => void }>();
  constructor(
    private readonly clock: Timers,
    private readonly ms = PARAM_DEBOUNCE_MS
  ) {}

  schedule(key: string, job: () => void) {
    const old = this.pending.get(key);
    if (old) this.clock.clearTimer(old.timer);
    const timer = this.clock.setTimer(() => {
      this.pending.delete(key);
      job();
    }, this.ms);
    this.pending.set(key, { timer, job });
  }

  cancelAll() {
    for (const p of this.pending.values()) this.clock.clearTimer(p.timer);
    this.pending.clear();
  }

  flushAll() {
    const jobs = [...this.pending.values()];
    this.cancelAll();
    for (const p of jobs) p.job();
  }
}
