// What the operator is told of storage that failed: the engine sends "storage-failed"
// once for each run of failures of one kind (the play queue, a setting, a database file
// removed under the studio), and the page keeps one notice per kind until dismissed.
//
//   let notices = $state<StorageNotice[]>([]);
//   listen(STORAGE_FAILED, (e) => (notices = addNotice(notices, e.payload)));
//   notices = dismissNotice(notices, 'broadcast_queue');

import type { StorageFailure } from '$lib/bridge/records';

export const STORAGE_FAILED = 'storage-failed';

// `heading` says what kind of failure it was ("Not stored" when absent).
export type StorageNotice = StorageFailure & { heading?: string };

// A newer failure of a kind replaces the older notice of that kind and comes last.
export function addNotice(notices: readonly StorageNotice[], failure: StorageNotice): StorageNotice[] {
  if (typeof failure?.kind !== 'string' || typeof failure?.message !== 'string') return [...notices];
  const notice: StorageNotice = { kind: failure.kind, message: failure.message };
  if (typeof failure.heading === 'string') notice.heading = failure.heading;
  return [...notices.filter((n) => n.kind !== failure.kind), notice];
}

export function dismissNotice(notices: readonly StorageNotice[], kind: string): StorageNotice[] {
  return notices.filter((n) => n.kind !== kind);
}
