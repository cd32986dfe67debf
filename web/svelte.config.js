import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One page, rendered only in the window; every unknown path is answered with it.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: false }),
    prerender: { entries: [] },
    // The type check covers the browser tests, the engine check and the tool configs too.
    typescript: {
      config: (c) => {
        c.include.push('../e2e/**/*.ts', '../seam/**/*.ts', '../playwright.config.ts', '../vitest.seam.config.ts');
      }
    }
  }
};

export default config;
