// What the engine could not store reaches the operator: each "storage-failed" shows as a
// notice above the studio, one per kind, until it is dismissed.
import { expect, test } from '@playwright/test';
import { openStudio } from './side_panels_page';

const emit = (page: import('@playwright/test').Page, payload: unknown) =>
  page.evaluate((p) => (window as unknown as { __fake: { emit(e: string, p: unknown): void } }).__fake.emit('storage-failed', p), payload);

test('storage failures show as notices, one per kind, until dismissed', async ({ page }) => {
  await openStudio(page);
  const notices = page.getByTestId('storage-notices').getByRole('alert');
  await emit(page, { kind: 'broadcast_queue', message: 'The play queue was not stored: disk I/O error' });
  await expect(notices).toHaveCount(1);
  await expect(notices.first()).toContainText('The play queue was not stored: disk I/O error');

  await emit(page, { kind: 'velko.db', message: 'The database file /data/velko/velko.db was removed while the studio runs' });
  await emit(page, { kind: 'broadcast_queue', message: 'The play queue was not stored: database or disk is full' });
  await expect(notices).toHaveCount(2);
  await expect(notices.last()).toContainText('database or disk is full');

  await notices.first().getByRole('button', { name: 'Dismiss' }).click();
  await expect(notices).toHaveCount(1);
  await expect(notices.first()).toContainText('database or disk is full');
});
