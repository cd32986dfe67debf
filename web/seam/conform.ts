// Holding JSON against the shapes of the page's table: every key the engine sends must
// be declared, every key declared must come (optional ones at least once over the whole
// session), and every value must be of its declared kind.
import type { Field, RecordShape, Shape } from '../src/lib/bridge/shape';

export type Problems = string[];

// Which keys of each record were seen, for the "declared but never sent" check.
export class Coverage {
  private readonly seen = new Map<RecordShape, Set<string>>();

  mark(shape: RecordShape, key: string) {
    if (!this.seen.has(shape)) this.seen.set(shape, new Set());
    this.seen.get(shape)!.add(key);
  }

  reached(shape: RecordShape) {
    return this.seen.has(shape);
  }

  keys(shape: RecordShape) {
    return this.seen.get(shape) ?? new Set<string>();
  }
}

const kindOf = (v: unknown) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

// Whether `value` fits `shape`; the problems found are added with `where` as their place.
export function conform(shape: Shape, value: unknown, where: string, problems: Problems, coverage: Coverage): boolean {
  const fail = (what: string) => (problems.push(`${where}: ${what}`), false);
  switch (shape.kind) {
    case 'string':
    case 'number':
    case 'boolean':
      return typeof value === shape.kind || fail(`a ${shape.kind} was expected, the engine sent ${JSON.stringify(value)}`);
    case 'null':
      return value === null || fail(`null was expected, the engine sent ${JSON.stringify(value)}`);
    case 'json':
      return true;
    case 'literal':
      return shape.values.includes(value as never) || fail(`one of ${shape.values.map((v) => JSON.stringify(v)).join(', ')} was expected, the engine sent ${JSON.stringify(value)}`);
    case 'nullable':
      return value === null || conform(shape.inner, value, where, problems, coverage);
    case 'array':
      if (!Array.isArray(value)) return fail(`an array was expected, the engine sent ${kindOf(value)}`);
      return value.map((v, i) => conform(shape.item, v, `${where}[${i}]`, problems, coverage)).every(Boolean);
    case 'tuple':
      if (!Array.isArray(value) || value.length !== shape.items.length) return fail(`a list of ${shape.items.length} was expected, the engine sent ${JSON.stringify(value)}`);
      return shape.items.map((s, i) => conform(s, value[i], `${where}[${i}]`, problems, coverage)).every(Boolean);
    case 'map':
      if (kindOf(value) !== 'object') return fail(`an object was expected, the engine sent ${kindOf(value)}`);
      return Object.entries(value as object)
        .map(([k, v]) => conform(shape.value, v, `${where}.${k}`, problems, coverage))
        .every(Boolean);
    case 'union': {
      const tries = shape.options.map(() => [] as string[]);
      if (shape.options.some((o, i) => conform(o, value, where, tries[i], coverage))) return true;
      return fail(`no form of the union fits ${JSON.stringify(value)} (${tries.flat().join('; ')})`);
    }
    case 'record': {
      if (kindOf(value) !== 'object') return fail(`${shape.name} was expected, the engine sent ${kindOf(value)}`);
      const obj = value as Record<string, unknown>;
      let ok = true;
      for (const key of Object.keys(obj)) {
        const field: Field | undefined = shape.fields[key];
        if (!field) {
          if (!shape.open) ok = fail(`the engine sends \`${key}\`, which ${shape.name} in the table lacks`);
          continue;
        }
        coverage.mark(shape, key);
        ok = conform(field.shape, obj[key], `${where}.${key}`, problems, coverage) && ok;
      }
      for (const [key, field] of Object.entries(shape.fields)) if (!field.optional && !(key in obj)) ok = fail(`${shape.name}.${key} is in the table, the engine left it out`);
      return ok;
    }
  }
}

// Every record a shape can hold, with the place it was met first.
export function recordsIn(shape: Shape, where: string, into = new Map<RecordShape, string>()): Map<RecordShape, string> {
  switch (shape.kind) {
    case 'nullable':
      return recordsIn(shape.inner, where, into);
    case 'array':
      return recordsIn(shape.item, `${where}[]`, into);
    case 'map':
      return recordsIn(shape.value, `${where}.*`, into);
    case 'tuple':
      shape.items.forEach((s, i) => recordsIn(s, `${where}[${i}]`, into));
      return into;
    case 'union':
      shape.options.forEach((s) => recordsIn(s, where, into));
      return into;
    case 'record':
      if (into.has(shape)) return into;
      into.set(shape, where);
      for (const [key, field] of Object.entries(shape.fields)) recordsIn(field.shape, `${where}.${key}`, into);
      return into;
    default:
      return into;
  }
}

// The declared keys the session never saw, for every record the shapes hold.
export function uncovered(shapes: [Shape, string][], coverage: Coverage, excused: Record<string, string>): Problems {
  const all = new Map<RecordShape, string>();
  for (const [shape, where] of shapes) recordsIn(shape, where, all);
  const problems: Problems = [];
  for (const [record, where] of all) {
    if (record.name in excused) continue;
    if (!coverage.reached(record)) {
      problems.push(`${where}: the session never saw a ${record.name}, so its keys went unchecked`);
      continue;
    }
    const seen = coverage.keys(record);
    for (const key of Object.keys(record.fields))
      if (!seen.has(key) && !(`${record.name}.${key}` in excused)) problems.push(`${where}: ${record.name}.${key} is in the table, the engine never sent it`);
  }
  return problems;
}
