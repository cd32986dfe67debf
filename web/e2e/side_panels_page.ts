// The studio page on the fake engine with the side panels' simulated back end
// seeded from `panels`, and ways to look at what that back end got and holds.
import { expect, type Page } from '@playwright/test';
import { buildSync } from 'esbuild';
import { fileURLToPath } from 'node:url';

export { choose } from './drop_down';

const fakeEngine = buildSync({
  entryPoints: [fileURLToPath(new URL('./fake_engine_entry.ts', import.meta.url))],
  bundle: true,
  write: false,
  format: 'iife',
  platform: 'browser'
}).outputFiles[0].text;

// A seed left by `reloadStudio` wins over the first one for the loads after it.
const NEXT_SEED = 'velko-e2e-next-seed';

export async function openStudio(page: Page, panels: Record<string, unknown> = {}) {
  await page.addInitScript(
    ([c, key]) => {
      const next = sessionStorage.getItem(key as string);
      (window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = next ? JSON.parse(next) : c;
    },
    [{ panels }, NEXT_SEED] as const
  );
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
}

// A reload of the page while the back end runs on: the simulated back end, which
// lives in the page, starts again from `panels` (what the real one still holds).
export async function reloadStudio(page: Page, panels: Record<string, unknown>) {
  await page.evaluate(([key, seed]) => sessionStorage.setItem(key, JSON.stringify(seed)), [NEXT_SEED, { panels }] as const);
  await page.reload();
  await expect(page.getByTestId('studio')).toBeVisible();
}

// The arguments of every call of that command, in order.
export const calls = (page: Page, name: string) => page.evaluate((n) => (window as unknown as { __fake: { callsOf(n: string): unknown[] } }).__fake.callsOf(n), name);

export interface FakePanels {
  pads: Record<string, unknown>[];
  playingPads: Set<string>;
  chains: Record<string, { name: string; params: [string, number][] }[]>;
  openMics: Map<string, string | null>;
  micSlots: Record<string, unknown>[];
  soundboardVolume: number;
}

// Runs `fn` on the simulated panels' state in the page (the function travels as its source text).
export const panels = <T>(page: Page, fn: (p: FakePanels) => T) => page.evaluate(`(${fn.toString()})(window.__fakePanels)`) as Promise<T>;
