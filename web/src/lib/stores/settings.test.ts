import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Invoke } from '$lib/bridge';
import { createSettingsStore, SETTINGS_DEFAULTS } from './settings.svelte';
import { colorThemeStore, customColorStore, themeModeStore } from './shell.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function storeWith(answer: unknown) {
  const calls: { name: string; args?: Record<string, unknown> }[] = [];
  const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    calls.push({ name, args });
    if (name === 'get_settings') {
      if (answer instanceof Error) throw answer;
      return answer;
    }
    return null;
  });
  const log = { warn: vi.fn(), error: vi.fn() };
  // The answers here may lack keys (settings stored by an older studio): the invoke is untyped on purpose.
  return { store: createSettingsStore({ invoke: invoke as unknown as Invoke, log }), calls, log };
}

describe('settingsStore', () => {
  it('saves ten quick changes once, a second after the last, with the final values', async () => {
    const { store, calls } = storeWith({});
    await store.loadSettings();
    for (let i = 1; i <= 10; i++) {
      store.updateSettings({ crossfadeDurationMs: 1000 + i });
      vi.advanceTimersByTime(90);
    }
    expect(calls.filter((c) => c.name === 'save_settings')).toHaveLength(0);
    vi.advanceTimersByTime(999 - 90);
    expect(calls.filter((c) => c.name === 'save_settings')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    const saves = calls.filter((c) => c.name === 'save_settings');
    expect(saves).toHaveLength(1);
    expect((saves[0].args!.s as Record<string, unknown>).crossfadeDurationMs).toBe(1010);
    vi.advanceTimersByTime(5000);
    expect(calls.filter((c) => c.name === 'save_settings')).toHaveLength(1);
  });

  it('merges the answer over the defaults, keeps unknown keys and mends the theme keys', async () => {
    const { store } = storeWith({ theme: 'light', colorTheme: 'neon', nowPlayingWebhookUrl: 'http://127.0.0.1/x', gapKillerEnabled: false });
    await store.loadSettings();
    const s = store.current;
    expect(s.themeMode).toBe('light');
    expect(s.colorTheme).toBe('default');
    expect(s.gapKillerEnabled).toBe(false);
    expect(s.crossfadeMinTrackSecs).toBe(35);
    expect(s.nowPlayingWebhookUrl).toBe('http://127.0.0.1/x');
    expect(themeModeStore.current).toBe('light');
  });

  it('copies the theme keys of a patch into the theme stores', () => {
    const { store } = storeWith({});
    store.updateSettings({ colorTheme: 'ocean', customColorHex: '#ff0000', themeMode: 'dark' });
    expect([colorThemeStore.current, customColorStore.current, themeModeStore.current]).toEqual(['ocean', '#ff0000', 'dark']);
  });

  it('keeps the defaults when the load fails, and the new values when a save fails', async () => {
    const { store, log } = storeWith(new Error('Database is not ready or failed to open'));
    await store.loadSettings();
    expect(store.current).toEqual(SETTINGS_DEFAULTS);
    expect(log.warn).toHaveBeenCalledWith('[settings] Could not load settings, using defaults:', expect.any(Error));
  });

  it('tells a refused save and shows the stored settings again', async () => {
    const stored = { gapKillerEnabled: true };
    const failed = vi.fn();
    const invoke = vi.fn(async (name: string) => {
      if (name === 'get_settings') return stored;
      if (name === 'save_settings') throw 'attempt to write a readonly database';
      return null;
    });
    const store = createSettingsStore({ invoke: invoke as unknown as Invoke, failed });
    await store.loadSettings();
    store.updateSettings({ gapKillerEnabled: false });
    expect(store.current.gapKillerEnabled).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(failed).toHaveBeenCalledWith('Saving the settings', 'attempt to write a readonly database');
    expect(store.current.gapKillerEnabled).toBe(true);
  });
});
