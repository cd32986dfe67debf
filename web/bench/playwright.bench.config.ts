// The page's frame-cost benchmark (bench/frame_cost.sh): Debian's chromium against the
// development server with the simulated back end, as the browser tests run.
import { defineConfig } from '@playwright/test';
import { fileURLToPath } from 'node:url';
import base from '../playwright.config';

const web = fileURLToPath(new URL('..', import.meta.url));
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: '*.bench.ts',
  timeout: 180_000,
  webServer: { ...(base.webServer as object), cwd: web } as typeof base.webServer
});
