import { describe, expect, it } from 'vitest';
import { rulerMarks, rulerStep } from './waveform_ruler';

const labels = (duration: number, width = 800) =>
  rulerMarks(duration, width)
    .filter((m) => m.label)
    .map((m) => m.label);
const majors = (duration: number, width = 800) => rulerMarks(duration, width).filter((m) => m.major).length;

describe('waveform ruler', () => {
  it.each([
    [45, 10, 1],
    [60, 10, 1],
    [61, 30, 1],
    [300, 30, 1],
    [600, 60, 1],
    [1800, 120, 1],
    [2700, 300, 2],
    [3600, 300, 2],
    [3601, 600, 3]
  ])('a %i s track has a major mark every %i s, labelled on every %i', (duration, step, labelEvery) => {
    expect(rulerStep(duration)).toEqual({ step, labelEvery });
  });

  it('a 45-minute track: marks every 300 s, every 2nd labelled, with 00:00 and the end time', () => {
    expect(labels(2700)).toEqual(['00:00', '10:00', '20:00', '30:00', '40:00', '45:00']);
    expect(majors(2700)).toBe(10); // 0, 300 .. 2400, and the end
  });

  it('four minor ticks between majors, none past the end', () => {
    const marks = rulerMarks(45, 450);
    expect(marks.filter((m) => !m.major)).toHaveLength(4 * 4 + 2); // 0..40 in four steps, then 42 and 44
    expect(Math.max(...marks.map((m) => m.x))).toBe(450);
  });

  it('labels crowding the start or the end are left out, never 00:00 or the end time', () => {
    // 10 s on a 300 px ruler of 45 s stands at 66 px; 40 s at 266 px is within 45 px of the end.
    expect(labels(45, 300)).toEqual(['00:00', '0:10', '0:20', '0:30', '0:45']);
    // On a narrow ruler only the two ends are labelled.
    expect(labels(45, 60)).toEqual(['00:00', '0:45']);
  });

  it('no marks without a duration or a width', () => {
    expect(rulerMarks(0, 800)).toEqual([]);
    expect(rulerMarks(Number.NaN, 800)).toEqual([]);
    expect(rulerMarks(30, 0)).toEqual([]);
  });
});
