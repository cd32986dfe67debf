import { expect, test } from '@playwright/test';
import { calls, openStudio } from './side_panels_page';

test('the segment timer caps 75 minutes at 60 and counts down from an hour; the timer key resets it', async ({ page }) => {
  await openStudio(page);
  const tools = page.getByTestId('onair-tools');
  await tools.getByRole('button', { name: 'TIMER' }).click();
  const dialog = page.getByTestId('segment-timer-dialog');
  await dialog.getByRole('spinbutton', { name: 'Minutes' }).fill('75');
  await expect(dialog.getByRole('spinbutton', { name: 'Minutes' })).toHaveValue('60');
  await dialog.getByRole('button', { name: 'Set Timer' }).click();
  await expect(tools.getByTestId('segment-countdown')).toContainText(/59:5\d|60:00/);
  await expect(tools.getByTestId('segment-arc')).toBeAttached();
  await page.keyboard.press('F8');
  await expect(tools.getByTestId('segment-countdown')).toContainText('00:00');
});

test('a program with automatic recording starts a recorded session; wrapping it stops the recorder', async ({ page }) => {
  await openStudio(page, { programs: [{ id: 'p1', title: 'Morning Show', host_name: 'Ann', category: 'Talk', auto_record: true, default_duration_mins: 60 }] });
  const tools = page.getByTestId('onair-tools');
  await tools.getByRole('button', { name: 'SHOW' }).click();
  const dialog = page.getByTestId('program-session-dialog');
  await expect(dialog.getByLabel('Record this Session')).toBeChecked();
  await dialog.getByPlaceholder('e.g. Special Guest Interview or Episode #42').fill('  Episode 42 ');
  await dialog.getByRole('button', { name: 'Start Program' }).click();
  await expect.poll(() => calls(page, 'start_program_recording')).toEqual([{ programId: 'p1', title: 'Morning Show', hostName: 'Ann', subtitle: 'Episode 42', artworkUrl: null }]);
  const bar = tools.getByTestId('session-bar');
  await expect(bar.getByText('REC')).toBeVisible();
  await expect(bar).toContainText('Morning Show');
  page.once('dialog', (d) => void d.accept());
  await bar.getByRole('button', { name: 'Wrap Program' }).click();
  await expect(bar).toBeHidden();
  expect(await calls(page, 'stop_program_recording')).toHaveLength(1);
});
