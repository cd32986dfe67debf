// The page's lint rules: the recommended JavaScript, TypeScript and Svelte sets;
// formatting is Prettier's (.prettierrc), run beside it by scripts/checks/page-lint.sh.
import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import { defineConfig } from 'eslint/config';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

export default defineConfig(
  { ignores: ['build/', '.svelte-kit/', 'node_modules/', 'test-results/', 'playwright-report/'] },
  js.configs.recommended,
  ts.configs.recommended,
  svelte.configs.recommended,
  { languageOptions: { globals: { ...globals.browser, ...globals.node } } },
  {
    files: ['**/*.svelte', '**/*.svelte.ts'],
    languageOptions: { parserOptions: { parser: ts.parser, extraFileExtensions: ['.svelte'], svelteConfig } }
  },
  {
    rules: {
      // The compiler checks names (and knows the build's defines and the ambient types).
      'no-undef': 'off',
      // The page's Maps and Sets are plain bookkeeping (timers, requests in flight) or are
      // replaced whole in $state.raw; neither needs the reactive collections.
      'svelte/prefer-svelte-reactivity': 'off',
      // A leading underscore marks a value left out on purpose (`const { id: _id, ...rest } = g`).
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }]
    }
  }
);
