import { describe, expect, it } from 'vitest';
import {
  applyRules,
  blockFromProgram,
  blockFromQuickAdd,
  clickTarget,
  loadDeckChoice,
  moveTarget,
  nextFreeStart,
  overlappingIds,
  programDropTarget,
  programRecord,
  quickAddStart,
  resizeTarget,
  rulesOf,
  scopeStats,
  slugify,
  snapTo
} from './schedule_logic';
import type { BlockSent } from '$lib/bridge/records';
import { program } from '$lib/testing/records';

const days = Array.from({ length: 31 }, (_, i) => `2026-03-${String(i + 1).padStart(2, '0')}`);
const ctx = { today: '2026-03-10', now: 602, ppm: 2, snap: 5, days };
const block = (o: Partial<BlockSent>): BlockSent => ({ id: 'b', date: '2026-03-12', label: 'B', blockType: 'file', startMinute: 600, durationMinutes: 60, locked: false, ...o });

describe('time rules', () => {
  it.each([
    [602, 610],
    [600, 605],
    [1432, 1435],
    [1439, 1435]
  ])('next free start at %i is %i', (now, start) => expect(nextFreeStart(now)).toBe(start));
  it('snaps to the nearest step', () => {
    expect(snapTo(17, 5)).toBe(15);
    expect(snapTo(18, 5)).toBe(20);
    expect(snapTo(44, 30)).toBe(30);
  });
});

describe('moving and resizing', () => {
  it('one row down and 30 px right at 2 px per minute: next day, 15 minutes later', () => {
    expect(moveTarget({ ...block({}), dx: 30, dy: 52 }, ctx)).toEqual({ date: '2026-03-13', startMinute: 615 });
  });
  it('keeps a block out of the past: to today, and not before now (unsnapped)', () => {
    expect(moveTarget({ ...block({ date: '2026-03-11' }), dx: 0, dy: -104 }, ctx)).toEqual({ date: '2026-03-10', startMinute: 602 });
    expect(moveTarget({ ...block({ date: '2026-03-10', startMinute: 700 }), dx: -400, dy: 0 }, ctx).startMinute).toBe(602);
  });
  it('clamps to the month and the day', () => {
    expect(moveTarget({ ...block({ date: '2026-03-30' }), dx: 0, dy: 52 * 5 }, ctx).date).toBe('2026-03-31');
    expect(moveTarget({ ...block({ durationMinutes: 1440, startMinute: 0 }), dx: 200, dy: 0 }, ctx).startMinute).toBe(0);
    expect(moveTarget({ ...block({ startMinute: 1400, durationMinutes: 30 }), dx: 400, dy: 0 }, ctx).startMinute).toBe(1410);
  });
  it('never resizes below one snap step or past midnight', () => {
    expect(resizeTarget({ startMinute: 600, durationMinutes: 30, dx: -400 }, ctx)).toBe(5);
    expect(resizeTarget({ startMinute: 1400, durationMinutes: 30, dx: 400 }, ctx)).toBe(40);
    expect(resizeTarget({ startMinute: 600, durationMinutes: 30, dx: 31 }, ctx)).toBe(45);
  });
  it('opens quick add from a click at the adjusted date and start', () => {
    expect(clickTarget('2026-03-10', 540 * 2, ctx)).toEqual({ date: '2026-03-10', startMinute: 610 });
    expect(clickTarget('2026-03-01', 800, ctx)).toEqual({ date: '2026-03-10', startMinute: 610 });
    expect(clickTarget('2026-03-10', 1439 * 2, { ...ctx, now: 1436 })).toEqual({ date: '2026-03-10', startMinute: 1435 });
    expect(clickTarget('2026-03-12', 1439 * 2, ctx)).toEqual({ date: '2026-03-12', startMinute: 1435 });
  });
  it('drops a program where it fits, never in the past', () => {
    expect(programDropTarget('2026-03-09', 0, 60, ctx)).toBeNull();
    expect(programDropTarget('2026-03-12', 0, 60, ctx, true)).toBeNull();
    expect(programDropTarget('2026-03-10', 0, 60, ctx)).toEqual({ date: '2026-03-10', startMinute: 605 });
    expect(programDropTarget('2026-03-12', 2880, 60, ctx)).toEqual({ date: '2026-03-12', startMinute: 1380 });
  });
});

describe('overlaps and statistics', () => {
  it('outlines one minute of overlap but not blocks that touch', () => {
    const a = block({ id: 'a', startMinute: 600, durationMinutes: 60 });
    expect(overlappingIds([a, block({ id: 'b', startMinute: 660 })]).size).toBe(0);
    expect([...overlappingIds([a, block({ id: 'b', startMinute: 659 })])].sort()).toEqual(['a', 'b']);
    expect(overlappingIds([a, block({ id: 'c', date: '2026-03-13', startMinute: 600 })]).size).toBe(0);
  });
  it('sums airtime, free hours, active days and the rundown ratio', () => {
    const list = [
      block({ id: '1', date: '2026-03-10', durationMinutes: 90, blockType: 'live' }),
      block({ id: '2', date: '2026-03-10', durationMinutes: 30, blockType: 'playlist' }),
      block({ id: '3', date: '2026-03-20', durationMinutes: 60 }),
      block({ id: '4', date: '2026-04-01', durationMinutes: 60 })
    ];
    const today = scopeStats(list, 'today', '2026-03-10', '2026-03');
    expect(today).toMatchObject({ airtime: '2.0h', count: 2, third: { label: 'Free', value: '22.0h' }, ratio: { live: 75, file: 0, playlist: 25 } });
    const month = scopeStats(list, 'month', '2026-03-10', '2026-03');
    expect(month).toMatchObject({ airtime: '3.0h', count: 3, third: { label: 'Active', value: '2d' }, totalHours: '3.0', ratio: { live: 50, file: 33, playlist: 17 } });
    expect(scopeStats([], 'month', '2026-03-10', '2026-03').empty).toBe(true);
  });
});

describe('records the page makes', () => {
  it('a quick-add block gets a "blk-" id and leaves out absent values', () => {
    const b = blockFromQuickAdd(
      { type: 'file', label: 'Song', startMinute: 610, durationMinutes: 30, date: '2026-03-10', path: '/m/a.mp3', timezone: 'UTC', tzOffsetMinutes: 0, interrupt: false, playMode: 'next' },
      1234
    );
    expect(b).toEqual({
      id: 'blk-1234',
      date: '2026-03-10',
      label: 'Song',
      blockType: 'file',
      startMinute: 610,
      durationMinutes: 30,
      locked: false,
      path: '/m/a.mp3',
      timezone: 'UTC',
      tzOffsetMinutes: 0,
      interrupt: false,
      playMode: 'next'
    });
  });
  it('a program without a length is scheduled for 60 minutes, with its colour or the theme colour', () => {
    const b = blockFromProgram(program({ id: 'p', title: 'Show', host_name: 'Ann', color: '', default_duration_mins: 0 }), '2026-03-12', 600, new Date(5));
    expect(b).toMatchObject({ id: 'blk-5', blockType: 'live', durationMinutes: 60, color: 'var(--color-primary)', programId: 'p', artist: 'Ann' });
  });
  it('quick add moves a past start to the next free slot and a past date to today', () => {
    expect(quickAddStart('2026-03-10', 540, 570, '2026-03-10', 602)).toEqual({ startMinute: 610, durationMinutes: 30, date: '2026-03-10' });
    expect(quickAddStart('2026-03-01', 540, 570, '2026-03-10', 602).date).toBe('2026-03-10');
  });
  it('sends a recurrence without an empty until, and always as no condition', () => {
    const b = block({});
    const r = { ...rulesOf(b), recurring: true, until: '', condition: 'always' };
    expect(applyRules(b, r)).toMatchObject({ recurring: { frequency: 'weekly' } });
    expect(applyRules(b, r).recurring).not.toHaveProperty('until');
    expect(applyRules(b, r)).not.toHaveProperty('condition');
    expect(applyRules(b, { ...r, trigger: true, action: 'runScript', scriptId: 's1', condition: 'queueEmpty' })).toMatchObject({
      trigger: { triggerType: 'runScript', scriptId: 's1' },
      condition: { conditionType: 'queueEmpty' }
    });
  });
  it('makes slugs and program records', () => {
    expect(slugify('The Morning Rush!')).toBe('the-morning-rush');
    expect(slugify('!!!')).toBe('program');
    const form = { title: ' Show ', host: ' Ann ', category: 'Music', duration: 'x', description: '', autoRecord: false, artwork: ' ', color: '#f97316' };
    expect(programRecord({ ...form, title: ' ' }, null, new Date(0))).toBe('Program title is required.');
    const edited = programRecord(form, program({ id: 'prog-1', title: 'Old', created_at: 'then' }), new Date(0));
    expect(edited).toMatchObject({ id: 'prog-1', created_at: 'then', title: 'Show', host_name: 'Ann', default_duration_mins: 60 });
    expect(edited).not.toHaveProperty('artwork_url');
  });
});

describe('Load Deck', () => {
  const deck = (path: string, playing = false) => ({ path, playing });
  it.each([
    [
      { A: deck('/a', true), B: deck('') },
      { deck: 'B', confirm: false }
    ],
    [
      { A: deck('/a', true), B: deck('/b') },
      { deck: 'B', confirm: true }
    ],
    [
      { A: deck('/a'), B: deck('/b', true) },
      { deck: 'A', confirm: true }
    ],
    [
      { A: deck(''), B: deck('') },
      { deck: 'A', confirm: false }
    ],
    [
      { A: deck('/a'), B: deck('') },
      { deck: 'B', confirm: false }
    ],
    [
      { A: deck('/a'), B: deck('/b') },
      { deck: 'A', confirm: true }
    ]
  ])('%o loads %o', (decks, choice) => expect(loadDeckChoice(decks)).toEqual(choice));
  it('refuses while both decks play', () => expect(loadDeckChoice({ A: deck('/a', true), B: deck('/b', true) })).toHaveProperty('refuse'));
});
