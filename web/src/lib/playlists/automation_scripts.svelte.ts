// The stored automation scripts the script editor chooses from.
import type { AutomationScriptSummary, ScriptRunResult } from '$lib/bridge/records';
import { Shared } from '$lib/stores/state.svelte';
import { invoke, errorText } from '$lib/bridge';

interface State {
  scripts: AutomationScriptSummary[];
  activeScript: AutomationScriptSummary | null;
  runResult: ScriptRunResult | null;
  isRunning: boolean;
  error: string | null;
}

const store = new Shared<State>({ scripts: [], activeScript: null, runResult: null, isRunning: false, error: null });

export const automationScriptStore = {
  // Reactive wherever it is read.
  get state(): Readonly<State> {
    return store.current;
  },
  async load() {
    try {
      const scripts = await invoke('list_automation_scripts');
      store.current = { ...store.current, scripts, error: null };
    } catch (e) {
      store.current = { ...store.current, error: errorText(e) };
    }
  }
};

// A failed preview reads as a failed run.
export async function previewScript(source: string): Promise<ScriptRunResult> {
  try {
    return await invoke('preview_automation_script', { source, targetPlaylistId: null });
  } catch (e) {
    return { success: false, error: { message: errorText(e), line: null }, previewTracks: [], logs: [], executionMs: 0 };
  }
}

export const SCRATCHPAD_START = '# velko Script\ntracks = library.all().shuffle().limit(20)\nplaylist.set(tracks)';
