// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
  // The application's version, from package.json at build time.
  const __APP_VERSION__: string;
  namespace App {}
}
export {};
