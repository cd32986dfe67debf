// The page's own HTML, as the build writes it: the window draws its start frame first
// and only then the page's scripts load. The web view paints nothing while the
// scripts named in the head are being parsed or the router's start runs, so with them
// the frame waits for the whole studio.
//
//   resolve(event, { transformPageChunk: ({ html }) => scriptsAfterFirstFrame(html) });
//
// A page without the router's start script is answered unchanged.

// One frame drawn, then the next task; the timer covers a hidden window, which draws
// no frames.
const AFTER_FIRST_FRAME = 'const afterFirstFrame = new Promise((drawn) => { requestAnimationFrame(() => setTimeout(drawn)); setTimeout(drawn, 250); });';

const MODULE_PRELOAD = /[ \t]*<link\b[^>]*\brel="modulepreload"[^>]*>[ \t]*\r?\n?/g;
const START = /Promise\.all\(\[([^\]]*)\]\)/;
const IMPORT = /\bimport\(("[^"]+")\)/g;

export function scriptsAfterFirstFrame(html: string): string {
  const start = START.exec(html);
  if (!start) return html;
  const imports = start[1].replace(IMPORT, (_, path: string) => `afterFirstFrame.then(() => import(${path}))`);
  const deferred = `${html.slice(0, start.index)}${AFTER_FIRST_FRAME}\n\t\t\t\t\tPromise.all([${imports}])${html.slice(start.index + start[0].length)}`;
  return deferred.replace(MODULE_PRELOAD, '');
}
