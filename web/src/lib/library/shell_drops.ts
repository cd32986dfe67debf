// Files and folders dropped on the window from the desktop, as the shell reports
// them ("window-drag-drop": over, drop, leave with a position and full paths).
//
//   const id = categoryAtPoint(e.payload.position);   // the category row under the pointer
//   addToCategory(id, shellDropPaths(e.payload.paths));
import type { PathKind } from './library_logic';

// The category row at a window position. The shell may report device pixels where the
// page lays out in CSS pixels, so a miss is retried at the scaled-down position.
export function categoryAtPoint(position: { x: number; y: number }, doc: Document = document, ratio = window.devicePixelRatio || 1): string | null {
  const at = (x: number, y: number) => doc.elementFromPoint(x, y)?.closest('[data-category-id]')?.getAttribute('data-category-id') ?? null;
  const hit = at(position.x, position.y);
  if (hit || ratio === 1) return hit;
  return at(position.x / ratio, position.y / ratio);
}

// The shell tells which dropped paths the file system holds as folders; every other one
// is a file (so a folder such as /home/jane.doe is kept, and notes.txt is not). A report
// without that list leaves each path to the scan, which looks at the file system itself.
export const shellDropPaths = (paths: string[], folders?: string[]): { path: string; kind: PathKind }[] =>
  paths.map((path) => ({ path, kind: folders ? (folders.includes(path) ? 'folder' : 'file') : 'unknown' }));
