import { describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { Shared } from '$lib/stores/state.svelte';
import { tableInvoke } from '$lib/testing/fake_engine';
import { restoreMonitorRouting } from './monitor_restore';

describe('monitor routing at start-up', () => {
  it('sends the stored devices once the engine is linked, whichever comes first', async () => {
    const linked = new Shared(false);
    const settings = new Shared<{ monDevice: string | null; pflDevice: string | null }>({ monDevice: null, pflDevice: null });
    // Each change as the page makes it, its updates applied before the next one.
    const set = <T>(s: Shared<T>, v: T) => {
      s.current = v;
      flushSync();
    };
    const { invoke, calls } = tableInvoke({ set_mon_device: () => null, select_pfl_device: () => null });
    restoreMonitorRouting({ linked, settings, invoke });
    flushSync();
    set(linked, true);
    expect(calls).toEqual([]);
    set(settings, { monDevice: 'hp', pflDevice: 'cue' });
    expect(calls).toEqual([
      ['set_mon_device', { deviceId: 'hp' }],
      ['select_pfl_device', { deviceId: 'cue' }]
    ]);
    set(settings, { monDevice: 'hp2', pflDevice: 'cue' });
    expect(calls).toHaveLength(2);
    set(linked, false);
    set(linked, true);
    expect(calls).toHaveLength(4);
  });
});
