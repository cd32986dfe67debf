// The engine's command names, from the one table the dispatcher serves
// (src/lib/command_names.cpp: `{"name", Execution::…, "family", Storing::…}` per command).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const COMMAND_NAMES_FILE = fileURLToPath(new URL('../../src/lib/command_names.cpp', import.meta.url));

export function engineCommandNames(file = COMMAND_NAMES_FILE): string[] {
  const text = readFileSync(file, 'utf8');
  const names = [...text.matchAll(/\{"([a-z0-9_]+)",\s*Execution::(?:Sync|Async),\s*"[a-z_]+"(?:,\s*Storing::(?:Yes|No))?\}/g)].map((m) => m[1]);
  // Every entry of the table sits on a line of its own: a line the pattern above does not
  // read is a table entry of a shape it does not know, and would go unchecked.
  const body = /names\[\] = \{([\s\S]*?)\n\s*\};/.exec(text)?.[1] ?? '';
  const count = body.split('\n').filter((line) => line.trim().startsWith('{')).length;
  if (names.length === 0 || names.length !== count) throw new Error(`read ${names.length} command names from ${file}, its table has ${count} entries`);
  return names;
}
