import { describe, expect, it } from 'vitest';
import { addPage, capField, countdownText, deletePage, elapsedText, handAngles, parsePages, programOf, scheduledProgram, segmentArc, segmentLength, stepField } from './onair_logic';

describe('segment timer', () => {
  it('75 minutes shows "60" and lasts an hour; nothing set is no segment', () => {
    expect(capField('75', 60)).toBe('60');
    expect(capField('61', 59)).toBe('59');
    expect(capField('12', 60)).toBe('12');
    expect(segmentLength('75', '')).toBe(3600);
    expect(segmentLength('60', '59')).toBe(3600);
    expect(segmentLength('0', '0')).toBe(0);
    expect(segmentLength('', 'x')).toBe(0);
    expect(segmentLength('4', '30')).toBe(270);
  });

  it('steps the fields within their range', () => {
    expect(stepField('60', 1, 60)).toBe('60');
    expect(stepField('', -1, 59)).toBe('0');
    expect(stepField('9', 1, 59)).toBe('10');
  });

  it('counts down as MM:SS', () => {
    expect(countdownText(65_000)).toBe('01:05');
    expect(countdownText(9_900)).toBe('00:09');
    expect(countdownText(3_600_000)).toBe('60:00');
    expect(countdownText(-5)).toBe('00:00');
  });

  it('turns the hands and draws the arc for segments of 5 minutes or more', () => {
    const now = new Date(2026, 0, 5, 15, 30, 0);
    expect(handAngles(now)).toEqual({ hour: 105, minute: 180, second: 0 });
    expect(segmentArc(now, now.getTime(), 240, 240_000)).toBeNull();
    const arc = segmentArc(now, now.getTime(), 300, 300_000)!;
    expect(arc).toMatch(/^M 100\.00 190\.00 A 90 90 0 0 1 /);
    expect(segmentArc(now, now.getTime(), 45 * 60, 2_700_000)).toContain(' 0 1 1 ');
    expect(segmentArc(now, now.getTime(), 300, 0)).toBeNull();
  });
});

describe('program session', () => {
  const programs = [programOf({ id: 'p1', title: 'Morning', hostName: 'Ann' }), programOf({ id: 'p2', title: 'Late', host_name: 'Bo', auto_record: true })];
  it('reads both key spellings', () => {
    expect(programs[0].host_name).toBe('Ann');
    expect(programs[1].auto_record).toBe(true);
  });

  it('finds the program of the block on air now', () => {
    const now = new Date(2026, 0, 5, 9, 30);
    const blocks = [
      { date: '2026-01-05', start_minute: 480, duration_minutes: 60, program_id: 'p1' },
      { date: '2026-01-05', startMinute: 540, durationMinutes: 60, programId: 'p2' }
    ];
    expect(scheduledProgram(blocks, programs, now)?.id).toBe('p2');
    expect(scheduledProgram(blocks, programs, new Date(2026, 0, 5, 10, 0))).toBeNull();
    expect(scheduledProgram([{ ...blocks[1], programId: 'gone' }], programs, now)).toBeNull();
  });

  it('shows the elapsed time with hours only from an hour on', () => {
    expect(elapsedText(59)).toBe('00:59');
    expect(elapsedText(3599)).toBe('59:59');
    expect(elapsedText(3661)).toBe('01:01:01');
  });
});

describe('script pages', () => {
  it('starts from one empty page when nothing can be read', () => {
    const one = [{ id: '1', name: 'Page 1', content: '' }];
    expect(parsePages(undefined)).toEqual(one);
    expect(parsePages('[]')).toEqual(one);
    expect(parsePages('{oops')).toEqual(one);
    expect(parsePages('[{"id":"a","name":"Intro","content":"Hi"}]')).toEqual([{ id: 'a', name: 'Intro', content: 'Hi' }]);
  });

  it('keeps at least one page and shows the previous one after deleting the last', () => {
    let pages = addPage(parsePages(null), 1234);
    expect(pages[1]).toEqual({ id: '1234', name: 'Page 2', content: '' });
    const after = deletePage(pages, 1, 1);
    expect(after.current).toBe(0);
    pages = after.pages;
    expect(deletePage(pages, 0, 0).pages).toHaveLength(1);
  });
});
