// Puts the stored monitor (MON) and cue (PFL) devices back once the page has
// linked to the engine, so the operator's routing survives a restart.
//
//   const stop = restoreMonitorRouting({ linked: isInitializedStore, settings: settingsStore, invoke });
import type { Invoke } from '$lib/bridge';
import { watch } from '$lib/stores/state.svelte';

interface Deps {
  linked: { readonly current: boolean };
  settings: { readonly current: { monDevice?: string | null; pflDevice?: string | null } };
  invoke: Invoke;
  log?: Pick<Console, 'warn'>;
}

export function restoreMonitorRouting(deps: Deps) {
  const log = deps.log ?? console;
  let linked = false;
  let devices: { mon: string | null; pfl: string | null } = { mon: null, pfl: null };
  let restored = false;
  const send = (name: 'set_mon_device' | 'select_pfl_device', id: string) => deps.invoke(name, { deviceId: id }).catch((e) => log.warn(`[settings] ${name} at start-up failed:`, e));
  const maybe = () => {
    if (!linked || restored || (!devices.mon && !devices.pfl)) return;
    restored = true;
    if (devices.mon) void send('set_mon_device', devices.mon);
    if (devices.pfl) void send('select_pfl_device', devices.pfl);
  };
  const stops = [
    watch(
      () => deps.linked.current,
      (v) => {
        linked = v;
        if (!v) restored = false; // a new link gets the routing again
        maybe();
      }
    ),
    watch(
      () => deps.settings.current,
      (s) => {
        devices = { mon: s.monDevice ?? null, pfl: s.pflDevice ?? null };
        maybe();
      }
    )
  ];
  return () => stops.forEach((s) => s());
}
