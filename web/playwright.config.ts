// Browser tests of the page: Debian's chromium against the development server,
// with the simulated back end behind the bridge.
import { defineConfig } from '@playwright/test';

const port = Number(process.env.VELKO_E2E_PORT ?? 4178);

export default defineConfig({
  testDir: 'e2e',
  testMatch: '*.e2e.ts',
  timeout: 120_000,
  expect: { timeout: 20_000 },
  workers: 1,
  reporter: [['list']],
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    browserName: 'chromium',
    launchOptions: { executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] },
    viewport: { width: 1440, height: 900 }
  },
  webServer: {
    command: `npx vite dev --port ${port} --strictPort --host 127.0.0.1`,
    url: `http://127.0.0.1:${port}/`,
    reuseExistingServer: false,
    timeout: 120_000
  }
});
