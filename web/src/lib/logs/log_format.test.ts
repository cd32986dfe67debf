import { describe, expect, it } from 'vitest';
import { bytesText, csvFileName, durationText, elapsedText, filterAutomation, modeLabel, playoutDateBounds } from './log_format';
import { automationRow } from '$lib/testing/records';
import type { AutomationLogEntry } from '$lib/bridge/records';

describe('formats', () => {
  it.each([
    [3725, '1h 02m 05s'],
    [65, '1m 05s'],
    [0, '0m 00s']
  ])('elapsed %i is %s', (s, t) => expect(elapsedText(s)).toBe(t));
  it.each([
    [0, '0 B'],
    [1536, '1.5 KB'],
    [1024 ** 3 * 1.5, '1.5 GB'],
    [1000, '1000 B']
  ])('%i bytes is %s', (b, t) => expect(bytesText(b)).toBe(t));
  it('reads durations as m:ss, rounded and never negative', () => {
    expect(durationText(125.6)).toBe('2:06');
    expect(durationText(-4)).toBe('0:00');
  });
});

describe('playout date bounds', () => {
  it('starts at local midnight and includes the whole local "To" day', () => {
    const b = playoutDateBounds('2026-03-01', '2026-03-01');
    expect(new Date(b.startDate!).getTime()).toBe(new Date(2026, 2, 1).getTime());
    expect(new Date(b.endDate!).getTime()).toBe(new Date(2026, 2, 2).getTime() - 1);
    expect(b.endDate).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    // An entry late in the day (local 23:30) falls inside the bounds, as text.
    const late = new Date(2026, 2, 1, 23, 30).toISOString();
    expect(late >= b.startDate! && late <= b.endDate!).toBe(true);
  });
  it('leaves out empty dates', () => expect(playoutDateBounds('', '')).toEqual({}));
});

describe('the CSV file name', () => {
  it('keeps letters, digits, "_" and "-" and dates by UTC', () => {
    const now = new Date(Date.UTC(2026, 2, 1, 23, 59));
    expect(csvFileName('Local Studio', now)).toBe('playout_compliance_Local_Studio_2026-03-01.csv');
    expect(csvFileName('', now)).toBe('playout_compliance_studio_2026-03-01.csv');
    expect(csvFileName('Rádio/1', now)).toBe('playout_compliance_R_dio_1_2026-03-01.csv');
  });
});

describe('modes and automation filters', () => {
  it.each([
    [{ deck: 'mic' }, 'Live Host'],
    [{ deck: 'A' }, 'Deck A'],
    [{ mode: 'deck b', deck: 'A' }, 'Deck B'],
    [{ deck: 'smart_loop' }, 'Smart Loop'],
    [{ deck: 'loop' }, 'Loop'],
    [{ deck: 'Cart' }, 'Cart'],
    [{ deck: '' }, 'Auto-DJ']
  ])('%o is %s', (e, t) => expect(modeLabel(e).text).toBe(t));

  const entry = (o: Partial<AutomationLogEntry>): AutomationLogEntry =>
    automationRow({ id: 1, rule_id: 'r', fired_at: '', trigger_type: 'manual', action_type: 'log', result: '', success: true, ...o });
  it('keeps a fallback entry only under all triggers, and filters status and text', () => {
    const list = [entry({ trigger_type: 'fallback' }), entry({ id: 2, success: false, result: 'Script ERROR' })];
    expect(filterAutomation(list, 'all', 'all', '')).toHaveLength(2);
    expect(filterAutomation(list, 'schedule', 'all', '')).toHaveLength(0);
    expect(filterAutomation(list, 'all', 'failed', '').map((e) => e.id)).toEqual([2]);
    expect(filterAutomation(list, 'all', 'all', 'error').map((e) => e.id)).toEqual([2]);
  });
});
