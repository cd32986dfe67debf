// The operator's text for a failed call. The bridge rejects with the engine's own
// message (a string); page code may throw an Error; anything else is shown as JSON.
// An empty or missing message gives the caller's fallback.
//
//   catch (e) { error = errorText(e, 'Could not load the playout log'); }
export function errorText(e: unknown, fallback = 'Unknown error'): string {
  const text = messageOf(e);
  return text && text.trim() ? text : fallback;
}

function messageOf(e: unknown): string | undefined {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  if (e === null || e === undefined) return undefined;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}
