import { expect, test } from '@playwright/test';
import { calls, openStudio, panels } from './side_panels_page';

const PADS = [
  { title: 'Intro', duration: 30, filePath: '/music/intro.wav' },
  { title: 'Sweeper', duration: 30, filePath: '/music/sweeper.wav' },
  { title: 'Station ID', duration: 30, filePath: '/music/id.wav', keyboardShortcut: '3' }
];

test('the digit key 3 fires the third pad and stops it the second time', async ({ page }) => {
  await openStudio(page, { pads: PADS });
  await expect(page.getByTestId('cart-pad')).toHaveCount(3);
  await page.keyboard.press('3');
  await expect.poll(() => calls(page, 'trigger_pad')).toEqual([{ padId: 'pad3' }]);
  await expect(page.getByTestId('cart-pad').nth(2)).toHaveAttribute('data-playing', 'true');
  await page.keyboard.press('3');
  await expect.poll(() => calls(page, 'stop_pad')).toEqual([{ padId: 'pad3' }]);
  await expect(page.getByTestId('cart-pad').nth(2)).toHaveAttribute('data-playing', 'false');
});

test('configuring a pad keeps its file; clearing one asks first', async ({ page }) => {
  await openStudio(page, { pads: PADS, library: [{ path: '/music/other.wav', title: 'Other', durationSecs: 12 }] });
  await page.getByTestId('cart-pad').nth(1).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Configure Pad' }).click();
  const editor = page.getByTestId('pad-editor');
  await expect(editor.getByLabel('Audio File')).toHaveValue('/music/sweeper.wav');
  await editor.getByPlaceholder('E.g., Intro Sound').fill('Big Sweeper');
  await editor.getByRole('button', { name: 'Save Pad' }).click();
  await expect(page.getByTestId('cart-pad').nth(1)).toContainText('Big Sweeper');
  const saved = await calls(page, 'update_cart_pad');
  expect(saved).toHaveLength(1);
  expect((saved[0] as { pad: Record<string, unknown> }).pad).toMatchObject({ id: 'pad2', title: 'Big Sweeper', filePath: '/music/sweeper.wav', durationSecs: 30 });

  // The page asks in its own box, not the browser's (which the window titles with the page's address).
  const native: string[] = [];
  page.on('dialog', (d) => void d.dismiss().then(() => native.push(d.message())));
  await page.getByTestId('cart-pad').first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Clear Pad' }).click();
  const asked = page.getByTestId('ask-dialog');
  await expect(asked).toContainText('Clear pad "Intro"? Its sound leaves the cart wall.');
  await asked.getByRole('button', { name: 'Cancel' }).click();
  await expect(asked).toBeHidden();
  await expect(page.getByTestId('cart-pad')).toHaveCount(3);
  expect(await calls(page, 'delete_cart_pad')).toEqual([]);
  await page.getByTestId('cart-pad').first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Clear Pad' }).click();
  await asked.getByRole('button', { name: 'Clear' }).click();
  await expect(page.getByTestId('cart-pad')).toHaveCount(2);
  expect(native).toEqual([]);
  expect(await panels(page, (p) => p.pads.map((x) => x.title))).toEqual(['Big Sweeper', 'Station ID']);
});

test('the soundboard volume shows what the back end holds and sends every movement', async ({ page }) => {
  await openStudio(page, { pads: PADS });
  const wall = page.getByTestId('cart-wall');
  const slider = wall.getByRole('slider', { name: 'Soundboard volume' });
  await expect(slider).toHaveValue(String(await panels(page, (p) => p.soundboardVolume)));
  await expect(wall.getByText('90%')).toBeVisible();
  await slider.fill('0.4');
  await expect(wall.getByText('40%')).toBeVisible();
  await expect.poll(() => panels(page, (p) => p.soundboardVolume)).toBe(0.4);
  expect((await calls(page, 'set_soundboard_volume')).at(-1)).toEqual({ gain: 0.4 });
});

test('an input slot above the cart wall leaves it two rows of pads: the room under the decks is used', async ({ page }) => {
  const many = Array.from({ length: 16 }, (_, i) => ({ title: `Pad ${i + 1}`, duration: 3, filePath: `/music/p${i}.wav` }));
  await openStudio(page, { pads: many, micSlots: [{ slotKey: 'mic1', label: 'Host', slotType: 'microphone', deviceName: 'Desk Mic', gain: 0.8, sortOrder: 0 }] });
  await expect(page.getByTestId('input-row')).toHaveCount(1);
  await expect(page.getByTestId('cart-pad')).toHaveCount(8);
  // The panels reach down to the bottom of the workspace rather than stopping short of it.
  const gap = await page.evaluate(() => {
    const box = (id: string) => document.querySelector(`[data-testid=${id}]`)!.getBoundingClientRect();
    return Math.round(box('broadcast-workspace').bottom - box('side-panels').bottom);
  });
  expect(gap).toBeLessThanOrEqual(16);
});
