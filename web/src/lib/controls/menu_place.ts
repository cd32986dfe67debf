// Where a context menu opens: at the pointer, moved back inside the window so an
// 8-pixel margin stays on every side.
//
//   const { x, y } = placeMenu({ x: e.clientX, y: e.clientY }, { width: 180, height: 140 }, window);

export function placeMenu(at: { x: number; y: number }, size: { width: number; height: number }, win: { innerWidth: number; innerHeight: number }, margin = 8): { x: number; y: number } {
  const x = Math.max(margin, Math.min(at.x, win.innerWidth - size.width - margin));
  const y = Math.max(margin, Math.min(at.y, win.innerHeight - size.height - margin));
  return { x, y };
}
