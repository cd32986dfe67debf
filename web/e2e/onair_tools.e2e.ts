import { expect, test } from '@playwright/test';
import { calls, openStudio } from './side_panels_page';

test('the segment timer caps 75 minutes at 60 and counts down from an hour; the timer key resets it', async ({ page }) => {
  await openStudio(page);
  const mixer = page.getByTestId('mixer');
  const timerButton = mixer.getByRole('button', { name: 'TIMER' });
  await expect(timerButton).toHaveAttribute('title', 'Set segment timer');
  await timerButton.click();
  const dialog = page.getByTestId('segment-timer-dialog');
  await dialog.getByRole('spinbutton', { name: 'Minutes' }).fill('75');
  await expect(dialog.getByRole('spinbutton', { name: 'Minutes' })).toHaveValue('60');
  await dialog.getByRole('button', { name: 'Set Timer' }).click();
  await expect(mixer.getByTestId('segment-countdown')).toContainText(/59:5\d|60:00/);
  await expect(mixer.getByTestId('segment-arc')).toBeAttached();
  await expect(timerButton).toHaveAttribute('aria-pressed', 'true');
  await expect(timerButton).toHaveAttribute('title', 'Click to reset active timer');
  await page.keyboard.press('F8');
  await expect(mixer.getByTestId('segment-countdown')).toContainText('00:00');
  await expect(timerButton).toHaveAttribute('aria-pressed', 'false');
  await expect(dialog).toBeHidden();
});

test('the TIMER button resets a running segment instead of opening the dialog', async ({ page }) => {
  await openStudio(page);
  const mixer = page.getByTestId('mixer');
  await mixer.getByRole('button', { name: 'TIMER' }).click();
  const dialog = page.getByTestId('segment-timer-dialog');
  await dialog.getByRole('button', { name: 'Increase minutes' }).click();
  await dialog.getByRole('spinbutton', { name: 'Minutes' }).press('Enter');
  await expect(dialog).toBeHidden();
  await expect(mixer.getByTestId('segment-countdown')).toContainText(/00:5\d|01:00/);
  await mixer.getByRole('button', { name: 'TIMER' }).click();
  await expect(mixer.getByTestId('segment-countdown')).toContainText('00:00');
  await expect(dialog).toBeHidden();
  await mixer.getByRole('button', { name: 'TIMER' }).click();
  await dialog.getByRole('button', { name: 'Close segment timer' }).click();
  await expect(dialog).toBeHidden();
});

test('a program with automatic recording starts a recorded session above the queue; wrapping it stops the recorder', async ({ page }) => {
  await openStudio(page, { programs: [{ id: 'p1', title: 'Morning Show', host_name: 'Ann', category: 'Talk', auto_record: true, default_duration_mins: 60 }] });
  const show = page.getByTestId('mixer').getByRole('button', { name: 'SHOW' });
  await expect(show).toHaveAttribute('title', 'Start Live Program / Show');
  await show.click();
  const dialog = page.getByTestId('program-session-dialog');
  await expect(dialog.getByLabel('Record this Session')).toBeChecked();
  await dialog.getByPlaceholder('e.g. Special Guest Interview or Episode #42').fill('  Episode 42 ');
  await dialog.getByRole('button', { name: 'Start Program' }).click();
  await expect.poll(() => calls(page, 'start_program_recording')).toEqual([{ programId: 'p1', title: 'Morning Show', hostName: 'Ann', subtitle: 'Episode 42', artworkUrl: null }]);
  const bar = page.getByTestId('queue-column').getByTestId('session-bar');
  await expect(bar.getByText('REC')).toBeVisible();
  await expect(bar).toContainText('Morning Show');
  await expect(show).toHaveAttribute('title', 'View live program session');
  await expect(show).toHaveAttribute('aria-pressed', 'true');
  // The bar stands right above the queue.
  const barBox = await bar.boundingBox();
  const queueBox = await page.getByTestId('queue-panel').boundingBox();
  expect(barBox!.y + barBox!.height).toBeLessThanOrEqual(queueBox!.y);
  await bar.getByRole('button', { name: 'Morning Show' }).click();
  await expect(dialog).toContainText('Current Program Session');
  await dialog.getByRole('button', { name: 'Close', exact: true }).first().click();
  await expect(dialog).toBeHidden();
  await bar.getByRole('button', { name: 'Wrap Program' }).click();
  await page.getByTestId('ask-dialog').getByRole('button', { name: 'End Show' }).click();
  await expect(bar).toBeHidden();
  expect(await calls(page, 'stop_program_recording')).toHaveLength(1);
  await expect(show).toHaveAttribute('aria-pressed', 'false');
});

test('the SCRIPT button opens and closes the script panel', async ({ page }) => {
  await openStudio(page);
  const script = page.getByTestId('mixer').getByRole('button', { name: 'SCRIPT' });
  await expect(page.getByTestId('script-panel')).toBeHidden();
  await script.click();
  await expect(page.getByTestId('script-panel')).toBeVisible();
  await expect(script).toHaveAttribute('aria-pressed', 'true');
  await page.getByRole('button', { name: 'Add page' }).click();
  await expect(page.getByTestId('script-page-count')).toHaveText('2 / 2');
  await script.click();
  await expect(page.getByTestId('script-panel')).toBeHidden();
  await expect(script).toHaveAttribute('aria-pressed', 'false');
  // Reopened, the pages are still there.
  await script.click();
  await expect(page.getByTestId('script-page-count')).toHaveText('2 / 2');
  await page.getByRole('button', { name: 'Close script panel' }).click();
  await expect(script).toHaveAttribute('aria-pressed', 'false');
});
