import { describe, expect, it } from 'vitest';
import { writable } from 'svelte/store';
import { tableInvoke } from '$lib/testing/fake_engine';
import { restoreMonitorRouting } from './monitor_restore';

describe('monitor routing at start-up', () => {
  it('sends the stored devices once the engine is linked, whichever comes first', async () => {
    const linked = writable(false);
    const settings = writable<{ monDevice: string | null; pflDevice: string | null }>({ monDevice: null, pflDevice: null });
    const { invoke, calls } = tableInvoke({ set_mon_device: () => null, select_pfl_device: () => null });
    restoreMonitorRouting({ linked, settings, invoke });
    linked.set(true);
    expect(calls).toEqual([]);
    settings.set({ monDevice: 'hp', pflDevice: 'cue' });
    expect(calls).toEqual([
      ['set_mon_device', { deviceId: 'hp' }],
      ['select_pfl_device', { deviceId: 'cue' }]
    ]);
    settings.set({ monDevice: 'hp2', pflDevice: 'cue' });
    expect(calls).toHaveLength(2);
    linked.set(false);
    linked.set(true);
    expect(calls).toHaveLength(4);
  });
});
