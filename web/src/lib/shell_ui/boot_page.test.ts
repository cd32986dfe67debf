import { describe, expect, it } from 'vitest';
import { scriptsAfterFirstFrame } from './boot_page';

// The shape the router's build writes (head links, then the start script in the body).
const built = `<head>
    <link href="/_app/immutable/entry/start.A.js" rel="modulepreload">
\t\t<link href="/_app/immutable/chunks/B.js" rel="modulepreload">
\t\t<link href="/_app/immutable/assets/0.css" rel="stylesheet">
  </head>
  <body><div id="boot-shell"><p>Starting the studio…</p></div>
\t\t\t<script>
\t\t\t\t{
\t\t\t\t\tconst element = document.currentScript.parentElement;
\t\t\t\t\tPromise.all([
\t\t\t\t\t\timport("/_app/immutable/entry/start.A.js"),
\t\t\t\t\t\timport("/_app/immutable/entry/app.C.js")
\t\t\t\t\t]).then(([kit, app]) => {
\t\t\t\t\t\tkit.start(app, element);
\t\t\t\t\t});
\t\t\t\t}
\t\t\t</script>
  </body>`;

describe('scriptsAfterFirstFrame', () => {
  it('drops the head preloads and keeps the stylesheet and the start frame', () => {
    const out = scriptsAfterFirstFrame(built);
    expect(out).not.toContain('modulepreload');
    expect(out).toContain('<link href="/_app/immutable/assets/0.css" rel="stylesheet">');
    expect(out).toContain('<p>Starting the studio…</p>');
  });

  it('loads each start module only after the first frame, in the same order', () => {
    const out = scriptsAfterFirstFrame(built);
    const loads = [...out.matchAll(/afterFirstFrame\.then\(\(\) => import\("([^"]+)"\)\)/g)].map((m) => m[1]);
    expect(loads).toEqual(['/_app/immutable/entry/start.A.js', '/_app/immutable/entry/app.C.js']);
    expect(out).not.toMatch(/[^>] import\("/);
    expect(out.indexOf('const afterFirstFrame')).toBeLessThan(out.indexOf('Promise.all(['));
    expect(out).toContain('kit.start(app, element);');
  });

  it('starts the page once a frame is drawn, or without one when the window draws none', async () => {
    const out = scriptsAfterFirstFrame(built);
    const start = /(const afterFirstFrame[^\n]*)\n\s*(Promise\.all\(\[[\s\S]*?\]\))/.exec(out);
    expect(start).not.toBeNull();
    // The script itself, with stand-ins for the frame, the timer and the module load.
    const body = `${start![1]} return ${start![2].replaceAll('import(', 'load(')};`;
    const script = new Function('requestAnimationFrame', 'setTimeout', 'load', body) as (
      frame: (cb: () => void) => void,
      timer: (cb: () => void, ms?: number) => void,
      load: (path: string) => Promise<string>
    ) => Promise<string[]>;
    for (const frames of [true, false]) {
      const modules = await script(
        (cb) => (frames ? cb() : undefined),
        (cb, ms) => void setTimeout(cb, ms ?? 0),
        async (path) => path
      );
      expect(modules).toEqual(['/_app/immutable/entry/start.A.js', '/_app/immutable/entry/app.C.js']);
    }
  });

  it('answers a page without the start script unchanged', () => {
    const page = '<html><head><link href="/x.js" rel="modulepreload"></head><body></body></html>';
    expect(scriptsAfterFirstFrame(page)).toBe(page);
  });
});
