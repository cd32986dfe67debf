// The shell's self-updater: whether a newer release is out, and its download and install.
import { shellCall, shellListen } from './core';

export interface UpdateOffer {
  version: string;
  currentVersion: string;
  body: string;
  date: string;
  available: true;
}

export type DownloadEvent = { event: 'Started'; data: { contentLength: number | null } } | { event: 'Progress'; data: { chunkLength: number } } | { event: 'Finished' };

// null when this version is the newest; the shell keeps the offer for the install.
export function check(): Promise<UpdateOffer | null> {
  return shellCall<UpdateOffer | null>('updater', 'check');
}

let nextChannel = 1;

// Downloads, verifies and installs the offer of the last check; the new version starts
// with the next launch. Rejects with the shell's message when anything is refused.
export async function downloadAndInstall(onEvent: (e: DownloadEvent) => void = () => {}): Promise<void> {
  const progressEvent = `velko-update-progress-${nextChannel++}`;
  const stop = await shellListen<DownloadEvent>(progressEvent, (e) => onEvent(e.payload));
  try {
    await shellCall<void>('updater', 'download_and_install', { progressEvent });
  } finally {
    stop();
  }
}
