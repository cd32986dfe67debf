// Drag reorder of the queue panel: the rows shown may be a search's subset, but a
// drop moves by the indices of the whole queue.
//
//   const move = dropMove(queue, draggedId, targetId);
//   if (move) onreorder(move.from, move.to);
export function dropMove(queue: readonly { id: string }[], draggedId: string | null, targetId: string): { from: number; to: number } | null {
  if (!draggedId || draggedId === targetId) return null;
  const from = queue.findIndex((q) => q.id === draggedId);
  const to = queue.findIndex((q) => q.id === targetId);
  return from < 0 || to < 0 ? null : { from, to };
}
