// The operator's settings as the page holds them: loaded once at page mount,
// changed by patches, saved whole one second after the last change.
//
//   const settings = createSettingsStore({ invoke });   settings.current.crossfadeDurationMs
//   await settings.loadSettings();
//   settings.updateSettings({ crossfadeDurationMs: 4000 });   // saved 1 s later
// A save the engine refuses is told to the operator, and the stored settings come back.
import type { Invoke } from '$lib/bridge';
import type { AppSettings } from '$lib/bridge/records';
import { writeFailed } from '$lib/storage/notices.svelte';
import { COLOR_THEMES, colorThemeStore, customColorStore, themeModeStore, type ThemeMode } from './shell.svelte';

// The engine's settings record, less the two keys the page has no default for.
type Defaulted = Omit<AppSettings, 'theme' | 'nowPlayingWebhookUrl'>;

export const SETTINGS_DEFAULTS: Defaulted = {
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

// What the engine answered over the defaults; keys the page does not know travel back unchanged.
export type Settings = Defaulted & Partial<Pick<AppSettings, 'theme' | 'nowPlayingWebhookUrl'>> & Record<string, unknown>;

export const SAVE_DELAY_MS = 1000;

export interface SettingsDeps {
  invoke: Invoke;
  setTimer?: (cb: () => void, ms: number) => number;
  clearTimer?: (id: number) => void;
  log?: Pick<Console, 'warn' | 'error'>;
  // Where a refused save is told (the page's notices).
  failed?: (what: string, e: unknown) => void;
}

export interface SettingsStore {
  // The settings now; reactive wherever it is read.
  readonly current: Settings;
  loadSettings(): Promise<void>;
  updateSettings(patch: Partial<Settings>): void;
}

function copyThemes(s: Partial<Settings>) {
  if (s.themeMode !== undefined) themeModeStore.current = s.themeMode as ThemeMode;
  if (s.colorTheme !== undefined) colorThemeStore.current = s.colorTheme;
  if (typeof s.customColorHex === 'string' && s.customColorHex) customColorStore.current = s.customColorHex;
}

export function createSettingsStore(deps: SettingsDeps): SettingsStore {
  let settings = $state.raw<Settings>({ ...SETTINGS_DEFAULTS });
  const setTimer = deps.setTimer ?? ((cb, ms) => window.setTimeout(cb, ms));
  const clearTimer = deps.clearTimer ?? ((id) => window.clearTimeout(id));
  const log = deps.log ?? console;
  const failed = deps.failed ?? writeFailed;
  let pendingSave = 0;
  // Counts the changes, so a reload after a refused save cannot undo a newer change.
  let edits = 0;

  async function save() {
    const sent = edits;
    try {
      await deps.invoke('save_settings', { s: settings });
    } catch (e) {
      failed('Saving the settings', e);
      if (sent === edits) await store.loadSettings();
    }
  }

  const store: SettingsStore = {
    get current() {
      return settings;
    },
    async loadSettings() {
      try {
        const answer: Partial<AppSettings> | null = await deps.invoke('get_settings');
        const merged: Settings = { ...SETTINGS_DEFAULTS, ...(answer ?? {}) };
        if (answer && answer.themeMode === undefined && (answer.theme === 'dark' || answer.theme === 'light')) merged.themeMode = answer.theme;
        if (!(COLOR_THEMES as readonly string[]).includes(merged.colorTheme)) merged.colorTheme = 'default';
        settings = merged;
        copyThemes(merged);
      } catch (e) {
        log.warn('[settings] Could not load settings, using defaults:', e);
      }
    },
    updateSettings(patch) {
      settings = { ...settings, ...patch };
      edits++;
      copyThemes(patch);
      clearTimer(pendingSave);
      pendingSave = setTimer(() => void save(), SAVE_DELAY_MS);
    }
  };
  return store;
}
