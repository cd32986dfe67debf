import { expect, test } from '@playwright/test';
import { calls, openStudio, panels, reloadStudio } from './side_panels_page';

test('a monitor source becomes an input slot, opens, and takes a voice preset', async ({ page }) => {
  await openStudio(page, { inputDevices: [{ id: 'src1', name: 'Monitor of Null Output' }, { id: 'src2', name: 'USB Mic' }] });
  const inputs = page.getByTestId('audio-inputs');
  await inputs.getByRole('button', { name: 'Add input slot' }).click();
  const dialog = page.getByTestId('input-source-dialog');
  await expect(dialog.getByRole('option', { name: 'Monitor of Null Output [Virtual Cable / App Audio]' })).toBeAttached();
  await dialog.getByLabel('Audio device').selectOption('Monitor of Null Output');
  await expect(dialog.getByPlaceholder('e.g. Master Vocal')).toHaveValue('Monitor of Null Output');
  await dialog.getByRole('button', { name: 'Initialize Input' }).click();
  const row = inputs.getByTestId('input-row');
  await expect(row).toHaveCount(1);
  await expect(row).toContainText('Virtual');

  await row.getByRole('button', { name: /Muted: Monitor of Null Output/ }).click();
  await expect(row.getByRole('button', { name: /Live: Monitor of Null Output/ })).toBeVisible();
  expect(await calls(page, 'open_mic')).toEqual([{ slotId: 'mic1', deviceName: 'Monitor of Null Output' }]);
  expect(await calls(page, 'set_mic_gain')).toEqual([{ slotId: 'mic1', value: 0.8 }]);

  // The meter follows the slot's levels in the engine's meter reports.
  await page.evaluate(() => {
    const f = (window as unknown as { __fake: { emit(e: string, p: unknown): void } }).__fake;
    const emit = f.emit.bind(f);
    f.emit = (e, p) => emit(e, e === 'meter-update' ? { ...(p as object), mic1_l: 0.6, mic1_r: 0.4 } : p);
  });
  await expect(row.getByTestId('input-meter')).toHaveAttribute('data-level', '0.6');

  await row.getByRole('button', { name: 'More Actions' }).click();
  await page.getByRole('menuitem', { name: /Voice DSP Chain/ }).click();
  const chain = page.getByTestId('voice-chain-dialog');
  await expect(chain.getByText('Empty Chain')).toBeVisible();
  await chain.getByLabel('Load Preset').selectOption('music_dj');
  await chain.getByRole('button', { name: 'Apply' }).click();
  await expect(chain.getByTestId('dsp-card')).toHaveCount(3);
  await page.keyboard.press('Escape');
  await expect(row.getByText('DSP')).toBeVisible();
});

test('a second slot on a device in use is refused; the ninth slot cannot be added', async ({ page }) => {
  const slots = Array.from({ length: 8 }, (_, i) => ({ slotKey: `mic${i + 1}`, label: `In ${i + 1}`, slotType: 'microphone', deviceName: `Dev ${i + 1}`, gain: 0.8, sortOrder: i }));
  await openStudio(page, { micSlots: slots, inputDevices: [{ id: 'd1', name: 'Dev 1' }] });
  const inputs = page.getByTestId('audio-inputs');
  await expect(inputs.getByTestId('input-row')).toHaveCount(8);
  await expect(inputs.getByRole('button', { name: 'Maximum 8 input slots reached' })).toBeDisabled();
  await inputs.getByTestId('input-row').nth(1).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Configure Input...' }).click();
  const dialog = page.getByTestId('input-source-dialog');
  await expect(dialog.getByRole('option', { name: 'Dev 1 (In Use)' })).toBeDisabled();
});

test('five knob turns within 80 ms send one dsp_set_param; a card power button changes what the chain holds', async ({ page }) => {
  await openStudio(page);
  const master = page.getByTestId('master-chain');
  for (const label of ['Compressor', 'Brick-Wall Limiter']) {
    await master.getByRole('button', { name: '+ Add Effects' }).click();
    await page.getByTestId('add-effect').getByRole('button', { name: label }).click();
  }
  await expect(master.getByTestId('dsp-card')).toHaveCount(2);
  await expect.poll(() => panels(page, (p) => p.chains.master.map((x) => x.name))).toEqual(['compressor', 'limiter']);

  const ratio = master.getByRole('slider', { name: 'Ratio' });
  await ratio.focus();
  await page.evaluate(() => {
    const knob = document.querySelector('[aria-label="Ratio"]')!;
    for (let i = 0; i < 5; i++) knob.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
  });
  await expect.poll(() => calls(page, 'dsp_set_param')).toEqual([{ index: 0, key: 'ratio', value: 4.5 }]);
  await expect(ratio).toHaveAttribute('aria-valuenow', '4.5');

  await master.getByRole('button', { name: 'Switch Compressor off' }).click();
  await expect.poll(() => panels(page, (p) => p.chains.master.map((x) => x.name))).toEqual(['limiter']);
  await expect(master.getByTestId('dsp-card').first()).toHaveAttribute('data-off', 'true');
  await master.getByRole('button', { name: 'Switch Compressor on' }).click();
  await expect.poll(() => panels(page, (p) => p.chains.master.map((x) => x.name))).toEqual(['compressor', 'limiter']);
  expect(await panels(page, (p) => new Map(p.chains.master[0].params).get('ratio'))).toBe(4.5);
  await expect(master.getByTestId('dsp-card').first()).toHaveAttribute('data-off', 'false');
});

test('a card switched off stays shown as off after a reload of the page, and comes back on at its place', async ({ page }) => {
  await openStudio(page);
  const master = page.getByTestId('master-chain');
  for (const label of ['Compressor', 'Brick-Wall Limiter']) {
    await master.getByRole('button', { name: '+ Add Effects' }).click();
    await page.getByTestId('add-effect').getByRole('button', { name: label }).click();
  }
  await expect(master.getByTestId('dsp-card')).toHaveCount(2);
  await master.getByRole('button', { name: 'Switch Compressor off' }).click();
  await expect.poll(() => panels(page, (p) => p.chains.master.map((x) => x.name))).toEqual(['limiter']);

  await reloadStudio(page, { chains: await panels(page, (p) => p.chains) });
  const cards = page.getByTestId('master-chain').getByTestId('dsp-card');
  await expect(cards).toHaveCount(2);
  await expect(cards.first()).toHaveAttribute('data-off', 'true');
  await expect(cards.first()).toContainText('Compressor');
  await expect(cards.nth(1)).toHaveAttribute('data-off', 'false');
  expect(await panels(page, (p) => p.chains.master.map((x) => x.name))).toEqual(['limiter']);

  await page.getByTestId('master-chain').getByRole('button', { name: 'Switch Compressor on' }).click();
  await expect.poll(() => panels(page, (p) => p.chains.master.map((x) => x.name))).toEqual(['compressor', 'limiter']);
  await expect(cards.first()).toHaveAttribute('data-off', 'false');
});
