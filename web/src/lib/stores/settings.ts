// The operator's settings as the page holds them: loaded once at page mount,
// changed by patches, saved whole one second after the last change.
//
//   const settings = createSettingsStore({ invoke });
//   await settings.loadSettings();
//   settings.updateSettings({ crossfadeDurationMs: 4000 });   // saved 1 s later
import { get, writable, type Readable } from 'svelte/store';
import { COLOR_THEMES, colorThemeStore, customColorStore, themeModeStore, type ThemeMode } from './shell';

export const SETTINGS_DEFAULTS = {
  themeMode: 'system',
  colorTheme: 'default',
  customColorHex: '#6366f1',
  outputDevice: null,
  monDevice: null,
  pflDevice: null,
  masterVolume: 1,
  pflVolume: 1,
  pflSplitCue: false,
  talkbackDevice: null,
  talkbackGain: 0.8,
  crossfadeEnabled: true,
  crossfadePreset: 'smooth-broadcast',
  crossfadeCurve: 'equal-power',
  crossfadeDurationMs: 2500,
  crossfadeDurationToAms: 2500,
  crossfadeDurationToBms: 2500,
  crossfadeMinTrackSecs: 35,
  gapKillerEnabled: true,
  gapKillerThresholdDb: -28,
  gapKillerIgnoreSpikesMs: 10,
  preventSleepDuringBroadcast: true,
  programRecordingEnabled: true,
  programRecordingDir: null,
  programRecordingFormat: 'mp3',
  programRecordingBitrate: 192,
  complianceLoggerEnabled: false,
  complianceLoggerDir: null,
  complianceLoggerFormat: 'mp3',
  complianceLoggerBitrate: 128,
  complianceLoggerSegmentMins: 60,
  complianceLoggerRetentionDays: 30,
  minDiskFreeMb: 500
};

export type Settings = Omit<typeof SETTINGS_DEFAULTS, 'outputDevice' | 'monDevice' | 'pflDevice' | 'talkbackDevice' | 'programRecordingDir' | 'complianceLoggerDir'> & {
  outputDevice: string | null;
  monDevice: string | null;
  pflDevice: string | null;
  talkbackDevice: string | null;
  programRecordingDir: string | null;
  complianceLoggerDir: string | null;
  // Keys the page does not know travel back unchanged.
  [key: string]: unknown;
};

export const SAVE_DELAY_MS = 1000;

export interface SettingsDeps {
  invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown>;
  setTimer?: (cb: () => void, ms: number) => number;
  clearTimer?: (id: number) => void;
  log?: Pick<Console, 'warn' | 'error'>;
}

export interface SettingsStore extends Readable<Settings> {
  loadSettings(): Promise<void>;
  updateSettings(patch: Partial<Settings>): void;
  current(): Settings;
}

function copyThemes(s: Partial<Settings>) {
  if (s.themeMode !== undefined) themeModeStore.set(s.themeMode as ThemeMode);
  if (s.colorTheme !== undefined) colorThemeStore.set(s.colorTheme);
  if (typeof s.customColorHex === 'string' && s.customColorHex) customColorStore.set(s.customColorHex);
}

export function createSettingsStore(deps: SettingsDeps): SettingsStore {
  const store = writable<Settings>({ ...SETTINGS_DEFAULTS } as Settings);
  const setTimer = deps.setTimer ?? ((cb, ms) => window.setTimeout(cb, ms));
  const clearTimer = deps.clearTimer ?? ((id) => window.clearTimeout(id));
  const log = deps.log ?? console;
  let pendingSave = 0;

  return {
    subscribe: store.subscribe,
    current: () => get(store),
    async loadSettings() {
      try {
        const answer = (await deps.invoke('get_settings')) as Record<string, unknown> | null;
        const merged = { ...SETTINGS_DEFAULTS, ...(answer ?? {}) } as Settings;
        if (answer && answer.themeMode === undefined && (answer.theme === 'dark' || answer.theme === 'light')) merged.themeMode = answer.theme;
        if (!(COLOR_THEMES as readonly string[]).includes(merged.colorTheme)) merged.colorTheme = 'default';
        store.set(merged);
        copyThemes(merged);
      } catch (e) {
        log.warn('[settings] Could not load settings, using defaults:', e);
      }
    },
    updateSettings(patch) {
      store.update((s) => ({ ...s, ...patch }) as Settings);
      copyThemes(patch);
      clearTimer(pendingSave);
      pendingSave = setTimer(() => {
        deps.invoke('save_settings', { s: get(store) }).catch((e) => log.error('[settings] save failed:', e));
      }, SAVE_DELAY_MS);
    }
  };
}
