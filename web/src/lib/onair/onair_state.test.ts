import { describe, expect, it, vi } from 'vitest';
import { FakeClock } from '$lib/testing/fake_clock';
import { OnAirState } from './onair_state.svelte';

describe('OnAirState', () => {
  it('TIMER opens the dialog with cleared fields, or resets a running segment without opening it', () => {
    const s = new OnAirState(new FakeClock());
    s.setField('minutes', '5');
    s.timerButton();
    expect(s.timerOpen).toBe(true);
    expect(s.timerView).toMatchObject({ minutes: '', seconds: '' });
    s.setField('minutes', '75');
    expect(s.timerView.minutes).toBe('60');
    s.setTimer();
    expect(s).toMatchObject({ timerOpen: false, timerRunning: true });
    expect(s.timerView.lengthSecs).toBe(3600);
    s.timerButton();
    expect(s).toMatchObject({ timerOpen: false, timerRunning: false });
    expect(s.timerView.lengthSecs).toBe(0);
    s.dispose();
  });

  it('the timer key opens and closes the dialog, and resets a running segment', () => {
    const s = new OnAirState(new FakeClock());
    s.toggleTimer();
    expect(s.timerOpen).toBe(true);
    s.toggleTimer();
    expect(s.timerOpen).toBe(false);
    s.toggleTimer();
    s.setField('seconds', '30');
    s.setTimer();
    s.toggleTimer();
    expect(s).toMatchObject({ timerOpen: false, timerRunning: false });
    s.toggleTimer();
    s.escape();
    expect(s.timerOpen).toBe(false);
    s.dispose();
  });

  it('counts the session elapsed every second from its start, and 0 once it ends', async () => {
    const clock = new FakeClock();
    const s = new OnAirState(clock);
    s.session = { program_id: 'p', title: 'T', host_name: '', category: '', color: '', artwork_url: '', subtitle: '', started_at: new Date(clock.now() - 3_700_000).toISOString() };
    s.active = true;
    await clock.advance(1000, 1000);
    expect(s.elapsed).toBe(3701);
    s.active = false;
    s.session = null;
    await clock.advance(1000, 1000);
    expect(s.elapsed).toBe(0);
    s.dispose();
  });

  it('"Wrap Program" goes to the session dialog\'s conclusion while one is registered', async () => {
    const s = new OnAirState(new FakeClock());
    const conclude = vi.fn(async () => {});
    await s.wrapProgram();
    s.setConclude(conclude);
    await s.wrapProgram();
    expect(conclude).toHaveBeenCalledTimes(1);
    s.toggleScript();
    expect(s.scriptOpen).toBe(true);
    s.dispose();
  });
});
