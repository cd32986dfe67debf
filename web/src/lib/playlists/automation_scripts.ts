// The stored automation scripts the script editor chooses from.
import { writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { errorText } from '$lib/studio/types';

export interface AutomationScriptSummary {
  id: string;
  name: string;
  description: string;
  updatedAt: number;
}

export interface ScriptRunResult {
  success: boolean;
  error: { message: string; line?: number | null } | null;
  previewTracks: { path: string; title: string; artist?: string | null; durationSecs: number }[];
  logs: string[];
  executionMs: number;
}

interface State {
  scripts: AutomationScriptSummary[];
  activeScript: AutomationScriptSummary | null;
  runResult: ScriptRunResult | null;
  isRunning: boolean;
  error: string | null;
}

const store = writable<State>({ scripts: [], activeScript: null, runResult: null, isRunning: false, error: null });

export const automationScriptStore = {
  subscribe: store.subscribe,
  async load() {
    try {
      const scripts = (await invoke<AutomationScriptSummary[]>('list_automation_scripts')) ?? [];
      store.update((s) => ({ ...s, scripts, error: null }));
    } catch (e) {
      store.update((s) => ({ ...s, error: errorText(e) }));
    }
  }
};

// A failed preview reads as a failed run.
export async function previewScript(source: string): Promise<ScriptRunResult> {
  try {
    return await invoke<ScriptRunResult>('preview_automation_script', { source, targetPlaylistId: null });
  } catch (e) {
    return { success: false, error: { message: errorText(e) }, previewTracks: [], logs: [], executionMs: 0 };
  }
}

export const SCRATCHPAD_START = '# velko Script\ntracks = library.all().shuffle().limit(20)\nplaylist.set(tracks)';
