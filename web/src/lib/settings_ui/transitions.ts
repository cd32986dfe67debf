// The transitions view's rules: presets, bounded number fields and the maths
// of the crossfade curve preview.
//
//   settings.updateSettings(presetPatch('dj-blend'));
//   settings.updateSettings(durationPatch('60000'));   // 12000 ms in all three keys
import type { Settings } from '$lib/stores/settings.svelte';

export interface TransitionPreset {
  id: string;
  label: string;
  curve: 'equal-power' | 'linear';
  duration: number;
  toA: number;
  toB: number;
  minTrack: number;
  threshold: number;
  spike: number;
}

export const TRANSITION_PRESETS: TransitionPreset[] = [
  { id: 'smooth-broadcast', label: 'Smooth Broadcast', curve: 'equal-power', duration: 2500, toA: 2500, toB: 2500, minTrack: 35, threshold: -28, spike: 10 },
  { id: 'fast-talk-radio', label: 'Fast Talk Radio', curve: 'equal-power', duration: 1200, toA: 1100, toB: 1300, minTrack: 20, threshold: -26, spike: 12 },
  { id: 'dj-blend', label: 'DJ Blend', curve: 'linear', duration: 4500, toA: 4200, toB: 4800, minTrack: 45, threshold: -30, spike: 15 },
  { id: 'custom', label: 'Custom', curve: 'equal-power', duration: 2500, toA: 2500, toB: 2500, minTrack: 35, threshold: -28, spike: 10 }
];

// A finite number is rounded and held in range; anything else becomes the lower bound.
export function bounded(value: unknown, lo: number, hi: number) {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  if (!Number.isFinite(n)) return lo;
  return Math.min(hi, Math.max(lo, Math.round(n)));
}

export function presetPatch(id: string): Partial<Settings> {
  const p = TRANSITION_PRESETS.find((x) => x.id === id);
  if (!p || p.id === 'custom') return { crossfadePreset: 'custom' };
  return {
    crossfadePreset: p.id,
    crossfadeCurve: p.curve,
    crossfadeDurationMs: p.duration,
    crossfadeDurationToAms: p.toA,
    crossfadeDurationToBms: p.toB,
    crossfadeMinTrackSecs: p.minTrack,
    gapKillerThresholdDb: p.threshold,
    gapKillerIgnoreSpikesMs: p.spike
  };
}

export function durationPatch(value: unknown): Partial<Settings> {
  const ms = bounded(value, 50, 12000);
  return { crossfadeDurationMs: ms, crossfadeDurationToAms: ms, crossfadeDurationToBms: ms, crossfadePreset: 'custom' };
}
export const deckOutPatch = (v: unknown): Partial<Settings> => ({ crossfadeDurationToAms: bounded(v, 50, 12000), crossfadePreset: 'custom' });
export const deckInPatch = (v: unknown): Partial<Settings> => ({ crossfadeDurationToBms: bounded(v, 50, 12000), crossfadePreset: 'custom' });
export const minTrackPatch = (v: unknown): Partial<Settings> => ({ crossfadeMinTrackSecs: bounded(v, 5, 300), crossfadePreset: 'custom' });
export const thresholdPatch = (v: unknown): Partial<Settings> => ({ gapKillerThresholdDb: bounded(v, -80, -6), crossfadePreset: 'custom' });
export const spikePatch = (v: unknown): Partial<Settings> => ({ gapKillerIgnoreSpikesMs: bounded(v, 1, 2000), crossfadePreset: 'custom' });
export const curvePatch = (curve: 'equal-power' | 'linear'): Partial<Settings> => ({ crossfadeCurve: curve, crossfadePreset: 'custom' });

export const secondsLabel = (ms: number) => `${(ms / 1000).toFixed(1)}s`;

// Outgoing and incoming gains at progress p (0..1).
export function curveGains(curve: string, p: number) {
  const x = Math.min(1, Math.max(0, p));
  if (curve === 'linear') return { out: 1 - x, in: x };
  return { out: Math.cos((x * Math.PI) / 2), in: Math.sin((x * Math.PI) / 2) };
}

export const CHART_W = 400;
export const CHART_H = 120;

// The 61 points of a curve on the chart, as an SVG path (line) and a closed area.
export function curvePath(curve: string, which: 'out' | 'in') {
  const pts = Array.from({ length: 61 }, (_, k) => {
    const p = k / 60;
    const g = curveGains(curve, p)[which];
    return `${(CHART_W * p).toFixed(2)},${(CHART_H * (1 - g)).toFixed(2)}`;
  });
  const line = `M${pts.join(' L')}`;
  return { line, area: `${line} L${CHART_W},${CHART_H} L0,${CHART_H} Z` };
}

export const crossingHeight = (curve: string) => (curve === 'linear' ? 60 : 35.1);
export const cutoffY = (threshold: number) => Math.min(115, Math.max(10, (-threshold / 60) * 120));

export function gainDb(gain: number) {
  if (gain <= 0.0001) return -60;
  return Math.max(-60, Math.round(20 * Math.log10(gain)));
}
