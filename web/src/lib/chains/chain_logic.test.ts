import { describe, expect, it } from 'vitest';
import { FakeClock } from '$lib/testing/fake_clock';
import { applyMoves, Debouncer, paramRange, processorLabel, processorOrder, sortMoves } from './chain_logic';
import { bandDot, bandResponseDb, bandsOf, curveDb, curvePoints, presetChanges, BAND_DEFAULTS } from './eq_curve';
import { defaultKnobValue, formatKnob, keyDelta, knobAngle, knobPosition, knobValue, wheelDelta } from './knob_math';

describe('processing order', () => {
  it('a gate added after a compressor and a limiter climbs to the top in two moves', () => {
    expect(sortMoves(['compressor', 'limiter', 'noise_gate'])).toEqual([
      { from: 2, to: 1 },
      { from: 1, to: 0 }
    ]);
  });

  it('a stereo enhancer at the end of a sorted chain needs no move', () => {
    expect(sortMoves(['highpass', 'compressor', 'limiter', 'stereo_enhancer'])).toEqual([]);
  });

  it('sorts stably and puts unknown effects last', () => {
    const names = ['mystery', 'limiter', 'equalizer', 'highpass', 'equalizer'];
    const tagged = names.map((n, i) => `${n}#${i}`);
    expect(applyMoves(tagged, sortMoves(names))).toEqual(['highpass#3', 'equalizer#2', 'equalizer#4', 'limiter#1', 'mystery#0']);
    expect(processorOrder('mystery')).toBe(999);
    expect(processorLabel('mystery')).toBe('mystery');
    expect(processorLabel('graphic_eq')).toBe('5-Band Graphic EQ');
  });

  it('limits the parameters to the editor ranges', () => {
    expect(paramRange('threshold')).toEqual({ label: 'Threshold', unit: 'dB', min: -60, max: 0, step: 0.5 });
    expect(paramRange('band2_gain')).toEqual({ label: 'Band 3 (1kHz) Gain', unit: 'dB', min: -18, max: 18, step: 0.5 });
    expect(paramRange('band4_freq').label).toBe('Band 5 (10kHz) Freq');
    expect(paramRange('band0_q')).toMatchObject({ label: 'Band 1 (100Hz) Q', min: 0.1, max: 10 });
    expect(paramRange('drive')).toEqual({ label: 'drive', unit: '', min: 0, max: 1, step: 0.01 });
  });
});

describe('the 80 ms parameter debounce', () => {
  it('runs only the newest job per key, 80 ms after it', async () => {
    const clock = new FakeClock();
    const d = new Debouncer(clock);
    const sent: string[] = [];
    for (let i = 1; i <= 5; i++) {
      d.schedule('0|freq', () => sent.push(`freq ${i}`));
      await clock.advance(10, 10);
    }
    d.schedule('0|q', () => sent.push('q'));
    await clock.advance(79, 1);
    expect(sent).toEqual(['freq 5']);
    await clock.advance(1, 1);
    expect(sent).toEqual(['freq 5', 'q']);
  });

  it('flushes what waits', () => {
    const clock = new FakeClock();
    const d = new Debouncer(clock);
    const sent: number[] = [];
    d.schedule('a', () => sent.push(1));
    d.flushAll();
    expect(sent).toEqual([1]);
  });
});

describe('the equaliser curve', () => {
  it.each([
    ['peak at its centre gives its gain', bandResponseDb('peak', 1000, 1000, 6, 1), 6],
    ['a cut peak at its centre', bandResponseDb('peak', 4000, 4000, -9, 2), -9],
    ['a low shelf far below its corner', bandResponseDb('lowshelf', 20, 100, 6, 0.707), 6],
    ['a low shelf at its corner: half the gain', bandResponseDb('lowshelf', 100, 100, 6, 0.707), 3],
    ['a low shelf far above', bandResponseDb('lowshelf', 20000, 100, 6, 0.707), 0],
    ['a high shelf at its corner', bandResponseDb('highshelf', 10000, 10000, -8, 0.707), -4],
    ['a high shelf near Nyquist', bandResponseDb('highshelf', 23999, 2000, 5, 0.707), 5],
    ['a flat peak', bandResponseDb('peak', 300, 1000, 0, 1), 0]
  ])('%s', (_, got, want) => expect(got).toBeCloseTo(want, 1));

  it('a peak is symmetric on a log axis around its centre (away from Nyquist)', () => {
    expect(bandResponseDb('peak', 500, 1000, 6, 1)).toBeCloseTo(bandResponseDb('peak', 2000, 1000, 6, 1), 1);
    // A Q of 1 puts the half-gain points about an octave apart: well below full gain an octave away.
    expect(bandResponseDb('peak', 2000, 1000, 6, 1)).toBeLessThan(4);
  });

  it('flat bands draw the centre line; 200 points span the box', () => {
    const pts = curvePoints(BAND_DEFAULTS);
    expect(pts).toHaveLength(200);
    expect(pts[0].x).toBe(0);
    expect(pts[199].x).toBe(100);
    for (const p of pts) expect(p.y).toBeCloseTo(50, 6);
  });

  it('sums the bands and clamps the drawing', () => {
    const bands = bandsOf([
      ['band2_gain', 18],
      ['band1_gain', 18],
      ['band3_gain', 18]
    ]);
    expect(curveDb(bands, 1000)).toBeGreaterThan(18);
    expect(Math.min(...curvePoints(bands).map((p) => p.y))).toBe(2);
    expect(bandDot({ freq: 20, gain: 0, q: 1 })).toEqual({ x: 2, y: 50 });
    expect(bandDot({ freq: 632.46, gain: 9, q: 1 }).x).toBeCloseTo(50, 1);
    expect(bandDot({ freq: 20000, gain: -30, q: 1 })).toEqual({ x: 98, y: 95 });
  });

  it('a preset makes 15 changes, band by band', () => {
    const changes = presetChanges('Radio Voice');
    expect(changes).toHaveLength(15);
    expect(changes.slice(0, 3)).toEqual([
      { key: 'band0_freq', value: 100 },
      { key: 'band0_gain', value: -4 },
      { key: 'band0_q', value: 0.707 }
    ]);
    expect(changes[8]).toEqual({ key: 'band2_q', value: 1.5 });
  });
});

describe('knobs', () => {
  const freq = { min: 20, max: 20000, step: 1, logarithmic: true };
  const thr = { min: -60, max: 0, step: 0.5, logarithmic: false };

  it('maps values to positions and back, snapped and clamped', () => {
    expect(knobPosition(-30, thr)).toBe(0.5);
    expect(knobPosition(5, thr)).toBe(1);
    expect(knobPosition(632.455, freq)).toBeCloseTo(0.5, 4);
    expect(knobValue(0.5, freq)).toBe(632);
    expect(knobValue(0.51, thr)).toBe(-29.5);
    expect(knobValue(2, thr)).toBe(0);
    expect(knobValue(0.333, { min: 0.1, max: 10, step: 0.01, logarithmic: false })).toBe(3.4);
    expect(knobAngle(0)).toBe(-225);
    expect(knobAngle(1)).toBe(45);
  });

  it('moves by wheel and keys in steps of its range', () => {
    expect(wheelDelta(thr, false)).toBeCloseTo(1 / 60);
    expect(wheelDelta(thr, true)).toBeCloseTo(0.5 / 60);
    expect(wheelDelta(freq, false)).toBe(0.02);
    expect(wheelDelta(freq, true)).toBe(0.005);
    expect(keyDelta('PageUp', thr, false)).toBeCloseTo(2.5 / 60);
    expect(keyDelta('ArrowLeft', thr, true)).toBeCloseTo(-0.1 / 60);
    expect(keyDelta('Enter', thr, false)).toBeNull();
    expect(defaultKnobValue(thr, undefined)).toBe(-30);
    expect(defaultKnobValue(freq, undefined)).toBe(20);
    expect(defaultKnobValue(freq, 1000)).toBe(1000);
  });

  it.each([
    [1000, 'Hz', 1, '1k'],
    [1500, 'Hz', 1, '1.5k'],
    [12000, 'Hz', 1, '12k'],
    [12500, 'Hz', 1, '12.5k'],
    [1234, 'Hz', 1, '1.23k'],
    [999.6, 'Hz', 1, '1000'],
    [80, 'Hz', 1, '80'],
    [0.707, 'Q', 0.01, '0.71'],
    [3, 'dB', 0.5, '+3.0'],
    [-1.25, 'dBFS', 0.1, '-1.3'],
    [0, 'dB', 0.5, '0.0'],
    [150.4, 'ms', 1, '150'],
    [5, 'ms', 0.1, '5'],
    [2.5, 'ms', 0.1, '2.5'],
    [4, ':1', 0.1, '4.0'],
    [1.234, '', 0.01, '1.23'],
    [1.25, '', 0.5, '1.3'],
    [7.4, '', 1, '7']
  ])('%f %s reads %s', (v, unit, step, want) => expect(formatKnob(v, unit, step)).toBe(want));
});
