// Whether the engine reads the argument keys the table declares. Taking calls of the
// session that the engine accepted, each key (and each key of a record inside) is sent
// once with a value of the wrong kind, and once left out:
//   - a wrong value must be refused with "invalid args `<top key>` for command `<name>`",
//     which proves the engine reads that key (a key it does not read is ignored);
//   - a required key left out must be refused the same way; an optional one must not be.
// A key the engine requires and the table lacks is already refused in the session's own
// call, so every direction of a rename fails here.
import type { RecordShape, Shape } from '../src/lib/bridge/shape';
import type { Problems } from './conform';
import type { VelkoCmd } from './velko_cmd';

export interface KeyPath {
  // Keys and array places from the top of the argument record.
  steps: (string | number)[];
  shape: Shape;
  optional: boolean;
  // The record the key belongs to.
  owner: RecordShape;
}

const unwrap = (s: Shape): Shape => (s.kind === 'nullable' ? unwrap(s.inner) : s);
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

// The declared key paths present in `value`, the keys of records inside (each array item) too.
export function keyPaths(shape: RecordShape, value: Record<string, unknown>, steps: (string | number)[] = []): KeyPath[] {
  if (shape.kind !== 'record') return [];
  const out: KeyPath[] = [];
  for (const [key, field] of Object.entries(shape.fields)) {
    if (!(key in value)) continue;
    const here = [...steps, key];
    out.push({ steps: here, shape: field.shape, optional: field.optional, owner: shape });
    const inner = unwrap(field.shape);
    const v = value[key];
    // A union holding a record: the record, when that is what was sent.
    const record = inner.kind === 'record' ? inner : inner.kind === 'union' ? inner.options.map(unwrap).find((o) => o.kind === 'record') : undefined;
    if (record && isObject(v)) out.push(...keyPaths(record as RecordShape, v, here));
    if (inner.kind === 'array' && Array.isArray(v)) {
      const item = unwrap(inner.item);
      if (item.kind === 'record') v.forEach((x, i) => isObject(x) && out.push(...keyPaths(item as RecordShape, x, [...here, i])));
    }
  }
  return out;
}

// What a probe of a key counts for: the command's own top-level key, or a key of a
// record inside (read by that record's one reader, whichever command carries it).
export const probeKey = (name: string, p: Pick<KeyPath, 'steps' | 'owner'>) => (p.steps.length === 1 ? `${name}:${p.steps[0]}` : `${p.owner.name}.${p.steps[p.steps.length - 1]}`);

// A value no reader of that kind takes.
function wrongFor(shape: Shape): unknown {
  const s = unwrap(shape);
  if (s.kind === 'record' || s.kind === 'map') return 'seam-probe';
  return { seamProbe: true };
}

function edited(args: Record<string, unknown>, steps: (string | number)[], change: (parent: Record<string | number, unknown>, key: string | number) => void) {
  const copy = structuredClone(args);
  let at = copy as Record<string | number, unknown>;
  for (const step of steps.slice(0, -1)) at = at[step] as Record<string | number, unknown>;
  change(at, steps[steps.length - 1]);
  return copy;
}

const pathText = (steps: (string | number)[]) => steps.map((s, i) => (typeof s === 'number' ? `[${s}]` : i === 0 ? s : `.${s}`)).join('');

// Probes the keys of one accepted call that `done` does not hold yet; adds them to it.
export async function probeArgs(engine: VelkoCmd, name: string, shape: RecordShape, args: Record<string, unknown>, problems: Problems, done: Set<string>, excused: Record<string, string>) {
  const refused = (answer: { ok: boolean; value: unknown }, top: string) =>
    !answer.ok && typeof answer.value === 'string' && answer.value.startsWith(`invalid args \`${top}\` for command \`${name}\``);
  const anyRefusal = (answer: { ok: boolean; value: unknown }) => !answer.ok && typeof answer.value === 'string' && answer.value.startsWith('invalid args `');
  for (const path of keyPaths(shape, args)) {
    const key = probeKey(name, path);
    if (done.has(key)) continue;
    done.add(key);
    const where = `${name} argument ${pathText(path.steps)}`;
    const top = String(path.steps[0]);
    if (unwrap(path.shape).kind !== 'json') {
      const wrong = await engine.call(
        name,
        edited(args, path.steps, (p, k) => (p[k] = wrongFor(path.shape))),
        false
      );
      if (!refused(wrong, top)) problems.push(`${where}: the engine took a value of the wrong kind without a word (${JSON.stringify(wrong.value)}), so it does not read this key`);
    }
    if (key in excused) continue;
    const gone = await engine.call(
      name,
      edited(args, path.steps, (p, k) => delete p[k]),
      false
    );
    if (path.optional && anyRefusal(gone)) problems.push(`${where}: optional in the table, but the engine refuses the call without it (${gone.value})`);
    if (!path.optional && !refused(gone, top)) problems.push(`${where}: required in the table, but the engine takes the call without it`);
  }
}
