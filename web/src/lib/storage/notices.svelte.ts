// The one place the operator is told that something did not take: the engine's storage
// failures ("storage-failed") and every write of the page the engine refused. The root
// layout shows the list (StorageNotices.svelte); a control whose change was refused
// shows the stored value again itself.
//
//   try { await invoke('save_mic_slot', { slot }); } catch (e) { writeFailed('Saving the input slot', e); reload(); }
import { errorText } from '$lib/bridge/errors';
import { addNotice, dismissNotice, type StorageNotice } from './storage_notices';

let list = $state.raw<StorageNotice[]>([]);

export const notices = {
  get current(): readonly StorageNotice[] {
    return list;
  }
};

export function notify(notice: StorageNotice) {
  list = addNotice(list, notice);
}

export function dismiss(kind: string) {
  list = dismissNotice(list, kind);
}

// `what` names the step as the operator would ("Saving the settings"); one notice per step.
export function writeFailed(what: string, e: unknown) {
  console.error(`[page] ${what} failed:`, e);
  notify({ kind: `page:${what}`, heading: 'Not done', message: `${what} failed: ${errorText(e)}` });
}

// A `.catch` handler for a write sent without waiting for it.
export const failedTo = (what: string) => (e: unknown) => writeFailed(what, e);
