// The engine's command names, from the one table the dispatcher serves
// (src/lib/command_names.cpp: `{"name", Execution::…, "family", Storing::…}` per command).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const COMMAND_NAMES_FILE = fileURLToPath(new URL('../../src/lib/command_names.cpp', import.meta.url));

export function engineCommandNames(file = COMMAND_NAMES_FILE): string[] {
  const text = readFileSync(file, 'utf8');
  const names = [...text.matchAll(/\{"([a-z0-9_]+)",\s*Execution::(?:Sync|Async),\s*"[a-z_]+"(?:,\s*Storing::(?:Yes|No))?\}/g)].map((m) => m[1]);
  const count = Number(/kCommandCount = (\d+)/.exec(readFileSync(file.replace(/\.cpp$/, '.h'), 'utf8'))?.[1]);
  if (names.length === 0 || names.length !== count) throw new Error(`read ${names.length} command names from ${file}, its header says ${count}`);
  return names;
}
