import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The engine check (web/seam): Node, the real velko-cmd, one test file.
export default defineConfig({
  resolve: { alias: { $lib: fileURLToPath(new URL('./src/lib', import.meta.url)) } },
  test: {
    include: ['seam/**/*.test.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000
  }
});
