import { describe, expect, it } from 'vitest';
import { addNotice, dismissNotice } from './storage_notices';

describe('storage notices', () => {
  it('keeps one notice per kind, the newest last', () => {
    let notices = addNotice([], { kind: 'broadcast_queue', message: 'The play queue was not stored: disk I/O error' });
    notices = addNotice(notices, { kind: 'velko.db', message: 'The database file was removed' });
    notices = addNotice(notices, { kind: 'broadcast_queue', message: 'The play queue was not stored: disk full' });
    expect(notices).toEqual([
      { kind: 'velko.db', message: 'The database file was removed' },
      { kind: 'broadcast_queue', message: 'The play queue was not stored: disk full' }
    ]);
  });

  it('drops a dismissed kind and ignores a payload without its texts', () => {
    const one = addNotice([], { kind: 'session_state', message: 'The setting session_state was not stored: x' });
    expect(dismissNotice(one, 'session_state')).toEqual([]);
    expect(addNotice(one, { kind: 5, message: null } as never)).toEqual(one);
  });
});
