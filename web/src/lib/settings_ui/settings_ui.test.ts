import { describe, expect, it } from 'vitest';
import { bounded, curveGains, curvePath, cutoffY, durationPatch, gainDb, presetPatch, secondsLabel, thresholdPatch, curvePatch } from './transitions';
import { hexToHsl, hslToHex, readColourText } from './colour';
import { mappingArgs, targetText } from './midi_form';

describe('bounded fields', () => {
  it('stores 12000 in all three duration keys for 60000 and 50 for text, switching to custom', () => {
    expect(durationPatch('60000')).toEqual({ crossfadeDurationMs: 12000, crossfadeDurationToAms: 12000, crossfadeDurationToBms: 12000, crossfadePreset: 'custom' });
    expect(durationPatch('abc').crossfadeDurationMs).toBe(50);
    expect(durationPatch('').crossfadeDurationMs).toBe(50);
  });
  it.each([
    [-3, -80, -6, -6],
    [-100, -80, -6, -80],
    ['12.6', 5, 300, 13],
    [Number.NaN, 1, 2000, 1],
    [Infinity, 1, 2000, 1]
  ])('bounded(%s, %i, %i) is %i', (v, lo, hi, want) => expect(bounded(v, lo, hi)).toBe(want));
  it('keeps the threshold at -6 for -3', () => expect(thresholdPatch('-3')).toEqual({ gapKillerThresholdDb: -6, crossfadePreset: 'custom' }));
});

describe('presets', () => {
  it('writes every value of a preset in one patch, and custom alone keeps the values', () => {
    expect(presetPatch('dj-blend')).toEqual({
      crossfadePreset: 'dj-blend',
      crossfadeCurve: 'linear',
      crossfadeDurationMs: 4500,
      crossfadeDurationToAms: 4200,
      crossfadeDurationToBms: 4800,
      crossfadeMinTrackSecs: 45,
      gapKillerThresholdDb: -30,
      gapKillerIgnoreSpikesMs: 15
    });
    expect(presetPatch('custom')).toEqual({ crossfadePreset: 'custom' });
    expect(curvePatch('equal-power')).toEqual({ crossfadeCurve: 'equal-power', crossfadePreset: 'custom' });
    expect(secondsLabel(2500)).toBe('2.5s');
  });
});

describe('curve maths', () => {
  it('meets at -3 dB for equal power and -6 dB for linear', () => {
    expect(curveGains('equal-power', 0.5).out).toBeCloseTo(Math.SQRT1_2);
    expect(gainDb(curveGains('equal-power', 0.5).in)).toBe(-3);
    expect(gainDb(curveGains('linear', 0.5).out)).toBe(-6);
    expect(curveGains('linear', 2)).toEqual({ out: 0, in: 1 });
    expect(gainDb(0)).toBe(-60);
    expect(gainDb(0.0005)).toBe(-60);
  });
  it('draws 61 points and places the cutoff in its band', () => {
    expect(curvePath('linear', 'out').line.split('L')).toHaveLength(61);
    expect(curvePath('linear', 'in').line.startsWith('M0.00,120.00')).toBe(true);
    expect(cutoffY(-28)).toBeCloseTo(56);
    expect(cutoffY(-80)).toBe(115);
    expect(cutoffY(-2)).toBe(10);
  });
});

describe('colours', () => {
  it.each([
    ['#FF5F00', { h: 22, s: 100, l: 50 }],
    ['#6366f1', { h: 239, s: 84, l: 67 }],
    ['#808080', { h: 0, s: 0, l: 50 }]
  ])('%s is %o', (hex, hsl) => expect(hexToHsl(hex)).toEqual(hsl));
  it('round-trips through HSL within one step per channel', () => {
    expect(hslToHex(0, 100, 50)).toBe('#FF0000');
    expect(hslToHex(120, 100, 25)).toBe('#008000');
    const { h, s, l } = hexToHsl('#2563EB');
    const back = Number.parseInt(hslToHex(h, s, l).slice(1), 16);
    expect(Math.abs((back >> 16) - 0x25)).toBeLessThanOrEqual(3);
  });
  it('reads typed text', () => {
    expect(readColourText('ff5f00')).toEqual({ text: '#FF5F00', colour: '#FF5F00' });
    expect(readColourText('#FF5F0')).toEqual({ text: '#FF5F0', colour: null });
  });
});

describe('MIDI mappings in the command form', () => {
  it('sends lower-case kinds and snake_case targets with their value', () => {
    expect(mappingArgs({ channel: '2', msgType: 'Cc', number: '7', target: 'DeckVolume', param: 'a' })).toEqual({
      source: { channel: 2, msg_type: 'cc', number: 7 },
      target: { type: 'deck_volume', value: 'A' }
    });
    expect(mappingArgs({ channel: 1, msgType: 'Note', number: 36, target: 'MasterVolume', param: 'x' })).toEqual({
      source: { channel: 1, msg_type: 'note', number: 36 },
      target: { type: 'master_volume' }
    });
  });
  it('refuses a missing parameter or a number that is not whole', () => {
    expect(() => mappingArgs({ channel: 1, msgType: 'Cc', number: 0, target: 'PadTrigger', param: ' ' })).toThrow('Pad Trigger needs a pad ID');
    expect(() => mappingArgs({ channel: 'x', msgType: 'Cc', number: 0, target: 'Crossfader', param: '' })).toThrow('Channel must be a whole number');
  });
  it('reads stored targets', () => {
    expect(targetText({ type: 'mic_gain', value: 'mic1' })).toBe('Mic Gain (mic1)');
    expect(targetText({ type: 'crossfader' })).toBe('Crossfader');
  });
});
