import { expect, test } from '@playwright/test';
import { calls, choose, openStudio, panels, reloadStudio } from './side_panels_page';

test('a monitor source becomes an input slot, opens, and takes a voice preset', async ({ page }) => {
  await openStudio(page, {
    inputDevices: [
      { id: 'src1', name: 'Monitor of Null Output' },
      { id: 'src2', name: 'USB Mic' }
    ]
  });
  const inputs = page.getByTestId('audio-inputs');
  await inputs.getByRole('button', { name: 'Add input slot' }).click();
  const dialog = page.getByTestId('input-source-dialog');
  const device = dialog.getByRole('combobox', { name: 'Audio device' });
  await expect(device).toHaveText(/Select audio device\.\.\./);
  await expect(dialog.getByRole('button', { name: 'Initialize Input' })).toBeDisabled();
  await device.click();
  await expect(dialog.getByRole('listbox', { name: 'Audio device' }).getByRole('option')).toHaveText([/Monitor of Null Output \[Virtual Cable \/ App Audio\]$/, /USB Mic$/]);
  await dialog.getByRole('option', { name: 'Monitor of Null Output [Virtual Cable / App Audio]' }).click();
  await expect(dialog.getByRole('listbox')).toBeHidden();
  await expect(device).toHaveText(/Monitor of Null Output \[Virtual Cable \/ App Audio\]/);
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
  await expect(chain.getByRole('button', { name: 'Apply' })).toHaveCount(0);
  await chain.getByRole('combobox', { name: 'Load Preset' }).click();
  await expect(chain.getByRole('option')).toHaveText([/broadcast voice$/, /music dj$/, /podcast$/]);
  await chain.getByRole('option', { name: 'music dj' }).click();
  await chain.getByRole('button', { name: 'Apply' }).click();
  await expect(chain.getByTestId('dsp-card')).toHaveCount(3);
  expect(await calls(page, 'load_mic_dsp_preset')).toEqual([{ slotId: 'mic1', presetName: 'music_dj' }]);
  await expect(chain.getByRole('combobox', { name: 'Load Preset' })).toHaveText(/Load Preset…/);
  await expect(chain.getByRole('button', { name: 'Apply' })).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(row.getByText('DSP')).toBeVisible();
});

test('the voice preset drop-down is drawn whole over its dialog, not clipped by it', async ({ page }) => {
  await openStudio(page, { micSlots: [{ slotKey: 'mic1', label: 'Host', slotType: 'microphone', deviceName: 'Desk Mic', gain: 0.8, sortOrder: 0 }] });
  await page.getByTestId('input-row').getByRole('button', { name: 'More Actions' }).click();
  await page.getByRole('menuitem', { name: /Voice DSP Chain/ }).click();
  const chain = page.getByTestId('voice-chain-dialog');
  await chain.getByRole('combobox', { name: 'Load Preset' }).click();
  const options = chain.getByRole('listbox', { name: 'Load Preset' }).getByRole('option');
  await expect(options).toHaveCount(3);
  // Each option is what the pointer finds at its middle: nothing of the dialog covers or clips it.
  const hit = await options.evaluateAll((list) =>
    list.map((o) => {
      const r = o.getBoundingClientRect();
      return o.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    })
  );
  expect(hit).toEqual([true, true, true]);
  await options.last().click();
  await expect(chain.getByRole('button', { name: 'Apply' })).toBeVisible();
});

test('a label typed over the one filled in from the device replaces it', async ({ page }) => {
  await openStudio(page, { inputDevices: [{ id: 'src1', name: 'Monitor of r1_cue' }] });
  await page.getByTestId('audio-inputs').getByRole('button', { name: 'Add input slot' }).click();
  const dialog = page.getByTestId('input-source-dialog');
  await choose(dialog, 'Audio device', /Monitor of r1_cue/);
  const label = dialog.getByRole('textbox', { name: 'Identity Label' });
  await expect(label).toHaveValue('Monitor of r1_cue');
  await label.click();
  await page.keyboard.type('Guest Mic');
  await expect(label).toHaveValue('Guest Mic');
  // Once typed, the label is the operator's: a click no longer selects it away.
  await label.click();
  await page.keyboard.type(' 2');
  await expect(label).toHaveValue('Guest Mic 2');
  await dialog.getByRole('button', { name: 'Initialize Input' }).click();
  await expect(page.getByTestId('input-row')).toContainText('Guest Mic 2');
});

// The window's own focus may leave the caret after the suggestion, not over it: what is
// typed still replaces it, for a device and for a stream.
const suggested = [
  { kind: 'device', fill: (dialog: import('@playwright/test').Locator) => choose(dialog, 'Audio device', /Monitor of r1_cue/), shown: 'Monitor of r1_cue' },
  {
    kind: 'stream',
    fill: async (dialog: import('@playwright/test').Locator) => {
      await dialog.getByRole('radio', { name: 'Remote Stream (HTTP)' }).click();
      await dialog.getByRole('textbox', { name: 'Live Stream URL' }).fill('http://127.0.0.1:9/dead.mp3');
    },
    shown: '127.0.0.1'
  }
];
for (const c of suggested) {
  test(`a label typed with the caret after the ${c.kind}'s suggestion replaces it`, async ({ page }) => {
    await openStudio(page, { inputDevices: [{ id: 'src1', name: 'Monitor of r1_cue' }] });
    await page.getByTestId('audio-inputs').getByRole('button', { name: 'Add input slot' }).click();
    const dialog = page.getByTestId('input-source-dialog');
    await c.fill(dialog);
    const label = dialog.getByRole('textbox', { name: 'Identity Label' });
    await expect(label).toHaveValue(c.shown);
    await label.evaluate((el: HTMLInputElement) => {
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    });
    await page.keyboard.type('Dead Feed');
    await expect(label).toHaveValue('Dead Feed');
    // Moving the caret first edits the suggestion instead.
    await label.fill('');
    await c.fill(dialog);
    await expect(label).toHaveValue(c.shown);
    await label.focus();
    await page.keyboard.press('End');
    await page.keyboard.type(' 2');
    await expect(label).toHaveValue(`${c.shown} 2`);
  });
}

test('a stream that fails to open after open_mic has answered shows its failure and the slot as off', async ({ page }) => {
  const dead = { slotKey: 'mic1', label: 'Remote Guest', slotType: 'stream', url: 'http://127.0.0.1:9/live.mp3', gain: 0.8, sortOrder: 0 };
  await openStudio(page, { micSlots: [dead] });
  const row = page.getByTestId('input-row');
  await row.getByRole('button', { name: 'Muted: Remote Guest (Click to enable)' }).click();
  const error = page.getByTestId('input-error');
  await expect(error).toHaveText('Stream connection failed: Connection refused');
  await expect(row.getByRole('button', { name: 'Muted: Remote Guest (Click to enable)' })).toHaveAttribute('aria-pressed', 'false');
  await expect(row.getByTestId('input-meter')).toHaveAttribute('title', 'Source muted');
  expect(await calls(page, 'open_mic')).toEqual([{ slotId: 'mic1', deviceName: 'http://127.0.0.1:9/live.mp3' }]);
  // Trying again clears the text until the engine reports again.
  await row.getByRole('button', { name: 'Muted: Remote Guest (Click to enable)' }).click();
  await expect(error).toHaveText('Stream connection failed: Connection refused');
  expect(await calls(page, 'open_mic')).toHaveLength(2);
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
  await dialog.getByRole('combobox', { name: 'Audio device' }).click();
  await expect(dialog.getByRole('option', { name: 'Dev 1 (In Use)' })).toBeDisabled();
  // Choosing it does nothing: the menu stays open and the slot keeps its own device.
  await dialog.getByRole('option', { name: 'Dev 1 (In Use)' }).click({ force: true });
  await expect(dialog.getByRole('listbox', { name: 'Audio device' })).toBeVisible();
  await expect(dialog.getByTestId('slot-conflict')).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(dialog.getByRole('listbox')).toBeHidden();
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole('combobox', { name: 'Audio device' })).toHaveText(/Select audio device/);
});

test('deleting a source asks first; a yes closes the live input before the slot goes', async ({ page }) => {
  const slots = [
    { slotKey: 'mic1', label: 'Host', slotType: 'microphone', deviceName: 'Desk Mic', gain: 0.8, sortOrder: 0 },
    { slotKey: 'mic2', label: 'Guest', slotType: 'microphone', deviceName: 'USB Mic', gain: 0.8, sortOrder: 1 }
  ];
  await openStudio(page, {
    micSlots: slots,
    inputDevices: [
      { id: 'd1', name: 'Desk Mic' },
      { id: 'd2', name: 'USB Mic' }
    ]
  });
  const rows = page.getByTestId('audio-inputs').getByTestId('input-row');
  await expect(rows).toHaveCount(2);
  await rows
    .first()
    .getByRole('button', { name: /Muted: Host/ })
    .click();
  await expect(rows.first().getByRole('button', { name: /Live: Host/ })).toBeVisible();
  const asked: string[] = [];
  const deleteHost = async (answer: 'accept' | 'dismiss') => {
    await rows.first().click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete Source' }).click();
    const box = page.getByTestId('ask-dialog');
    asked.push((await box.locator('p').textContent()) ?? '');
    await box.getByRole('button', { name: answer === 'accept' ? 'Delete' : 'Cancel' }).click();
  };

  await deleteHost('dismiss');
  await expect(page.getByRole('menu')).toBeHidden();
  expect(asked).toEqual(['Delete the input source "Host"?']);
  expect(await calls(page, 'close_mic')).toEqual([]);
  expect(await calls(page, 'delete_mic_slot')).toEqual([]);
  await expect(rows).toHaveCount(2);

  await deleteHost('accept');
  await expect(rows).toHaveCount(1);
  await expect(rows).toContainText('Guest');
  expect(await calls(page, 'close_mic')).toEqual([{ slotId: 'mic1' }]);
  expect(await calls(page, 'delete_mic_slot')).toEqual([{ slotKey: 'mic1' }]);
  expect(await panels(page, (p) => [...p.openMics.keys()])).toEqual([]);
});

test('an EQ preset sends its fifteen band settings and the drop-down returns to its prompt', async ({ page }) => {
  await openStudio(page);
  const master = page.getByTestId('master-chain');
  await master.getByRole('button', { name: '+ Add Effects' }).click();
  await page.getByTestId('add-effect').getByRole('button', { name: '5-Band Parametric EQ' }).click();
  await expect(master.getByTestId('eq-editor')).toBeVisible();
  await choose(master, 'EQ preset', 'Radio Voice');
  await expect(master.getByRole('combobox', { name: 'EQ preset' })).toHaveText(/SELECT PRESET/);
  const bands = [
    [100, -4, 0.707],
    [400, 1, 1],
    [1000, 3, 1.5],
    [4000, 2, 1.2],
    [10000, 1.5, 0.707]
  ];
  const sent = bands.flatMap(([freq, gain, q], i) => [
    { index: 0, key: `band${i}_freq`, value: freq },
    { index: 0, key: `band${i}_gain`, value: gain },
    { index: 0, key: `band${i}_q`, value: q }
  ]);
  await expect.poll(async () => (await calls(page, 'dsp_set_param')).length).toBe(15);
  expect(new Set((await calls(page, 'dsp_set_param')).map((c) => JSON.stringify(c)))).toEqual(new Set(sent.map((c) => JSON.stringify(c))));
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
