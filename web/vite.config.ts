import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import { readFileSync } from 'node:fs';

// The page's own version (kept equal to the application's) for the fallbacks
// used while the shell has not answered.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

const domTests = [
  'src/lib/bridge/bridge.test.ts',
  'src/lib/chains/chain_editor.test.ts',
  'src/lib/context_menu.test.ts',
  'src/lib/logs/log_panels.test.ts',
  'src/lib/outputs/BroadcastOutputsPanel.test.ts',
  'src/lib/settings_ui/monitor_restore.test.ts',
  'src/lib/stores/broadcast.test.ts',
  'src/lib/stores/keyboard.test.ts',
  'src/lib/stores/settings.test.ts',
  'src/lib/stores/shell.test.ts',
  'src/lib/stores/tags.test.ts',
  'src/lib/studio/transition_engine.svelte.test.ts',
  'src/lib/studio/ui/StudioHeader.test.ts',
  'src/lib/widgets/cover_cache.svelte.test.ts',
  'src/lib/widgets/library_picker.test.ts',
  'src/lib/widgets/peak_hold.svelte.test.ts',
  'src/lib/widgets/select.test.ts',
  'src/lib/widgets/widgets.test.ts'
];

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  define: { __APP_VERSION__: JSON.stringify(version) },
  server: { port: 5173, strictPort: true, host: '127.0.0.1' },
  test: {
    // Pure TypeScript tests run in node; only the files that render components or use the
    // browser's objects (document, window, storage, keyboard events) pay for jsdom. A new test
    // file that needs the DOM goes in domTests.
    projects: [
      { extends: true, test: { name: 'dom', include: domTests, environment: 'jsdom' } },
      { extends: true, test: { name: 'node', include: ['src/**/*.test.ts'], exclude: domTests, environment: 'node' } }
    ]
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
