// Update checks: in the background every few hours, and from the menu.
import { app, dialog, emit, invoke, updater, errorText } from '$lib/bridge';
import { updateStateStore, type UpdateState } from './shell.svelte';

// A change to the known update; nothing when none is known.
function patchUpdate(change: Partial<UpdateState>) {
  const s = updateStateStore.current;
  if (s) updateStateStore.current = { ...s, ...change };
}

type UpdateOffer = updater.UpdateOffer;

let handle: UpdateOffer | null = null;
export const UPDATE_CHECK_INTERVAL_MS = 14_400_000;
const FIRST_CHECK_MS = 5000;

// The running version, from the shell; the package's own version when it cannot answer.
export async function appVersion(): Promise<string> {
  try {
    return await app.getVersion();
  } catch {
    return __APP_VERSION__;
  }
}

const check = () => updater.check();

function offered(offer: UpdateOffer, current: string) {
  handle = offer;
  const state: UpdateState = {
    available: true,
    version: offer.version,
    currentVersion: offer.currentVersion ?? current,
    body: offer.body ?? '',
    date: offer.date ?? '',
    isDownloading: false,
    downloadProgress: 0,
    isReadyToRestart: false,
    error: null
  };
  updateStateStore.current = state;
}

export async function checkForUpdatesFromMenu() {
  const version = await appVersion();
  try {
    const offer = await check();
    if (offer) {
      offered(offer, version);
      await emit('menu:open-updater');
      return;
    }
    await dialog.message(`You're up to date! velko v${version} is currently the newest version.`, { title: 'Check for Updates', kind: 'info' });
  } catch (e) {
    await dialog.message(`Unable to check for updates at this time.\n\n${errorText(e)}`, { title: 'Check for Updates', kind: 'warning' });
  }
}

export async function checkForUpdatesInBackground(): Promise<boolean> {
  const state = updateStateStore.current;
  if (state && (state.isDownloading || state.isReadyToRestart)) return true;
  try {
    const offer = await check();
    if (offer) offered(offer, await appVersion());
    else {
      handle = null;
      updateStateStore.current = null;
    }
    return true;
  } catch (e) {
    console.warn('[updater] background update check failed:', errorText(e));
    return false;
  }
}

export function scheduleUpdateChecks(intervalMs = UPDATE_CHECK_INTERVAL_MS): () => void {
  const first = setTimeout(() => void checkForUpdatesInBackground(), FIRST_CHECK_MS);
  const every = setInterval(() => void checkForUpdatesInBackground(), intervalMs);
  return () => {
    clearTimeout(first);
    clearInterval(every);
  };
}

export async function downloadAndInstallUpdate() {
  if (!handle) return;
  patchUpdate({ isDownloading: true, error: null });
  try {
    let total = 0;
    let downloaded = 0;
    await updater.downloadAndInstall((e) => {
      if (e.event === 'Started') total = e.data.contentLength ?? 0;
      else if (e.event === 'Progress') {
        downloaded += e.data.chunkLength;
        const downloadProgress = total > 0 ? Math.round((downloaded / total) * 100) : 0;
        patchUpdate({ downloadProgress });
      }
    });
    patchUpdate({ isDownloading: false, isReadyToRestart: true, downloadProgress: 100 });
  } catch (e) {
    patchUpdate({ isDownloading: false, error: errorText(e) });
  }
}

export function restartToUpdate() {
  return invoke('restart_app');
}
