// Shapes: runtime descriptions of the JSON that crosses the bridge, from which the
// page's types are inferred. Each record is declared once as a shape; the page uses
// its type, and the engine check (web/seam) walks the shape to compare it with what
// the real engine reads and answers.
//
//   export const Fader = record('Fader', { deck: literal('A', 'B'), value: number, label: optional(string) });
//   export type Fader = Infer<typeof Fader>;   // { deck: 'A' | 'B'; value: number; label?: string }

declare const inferred: unique symbol;

interface Typed<T> {
  // Never set: carries the inferred type only.
  readonly [inferred]?: T;
}

export type Shape<T = unknown> = Typed<T> &
  (
    | { readonly kind: 'string' }
    | { readonly kind: 'number' }
    | { readonly kind: 'boolean' }
    | { readonly kind: 'literal'; readonly values: readonly (string | number | boolean)[] }
    | { readonly kind: 'nullable'; readonly inner: Shape }
    | { readonly kind: 'array'; readonly item: Shape }
    | { readonly kind: 'tuple'; readonly items: readonly Shape[] }
    | { readonly kind: 'map'; readonly value: Shape }
    | { readonly kind: 'union'; readonly options: readonly Shape[] }
    | { readonly kind: 'record'; readonly name: string; readonly fields: Readonly<Record<string, Field>>; readonly open: boolean }
    // A value the page passes on or shows without reading its parts.
    | { readonly kind: 'json' }
    | { readonly kind: 'null' }
  );

export type RecordShape<T = unknown> = Shape<T> & { readonly kind: 'record' };

export interface Field {
  readonly shape: Shape;
  readonly optional: boolean;
}

// A key that may be absent.
export interface Optional<T> {
  readonly optionalShape: Shape<T>;
}

export type Infer<S> = S extends Typed<infer T> ? T : never;

type FieldShapes = Record<string, Shape<unknown> | Optional<unknown>>;
type Simplify<T> = { [K in keyof T]: T[K] } & {};
type InferField<F> = F extends Optional<infer T> ? T : Infer<F>;
type RequiredKeys<F> = { [K in keyof F]: F[K] extends Optional<unknown> ? never : K }[keyof F];
type OptionalKeys<F> = { [K in keyof F]: F[K] extends Optional<unknown> ? K : never }[keyof F];
export type RecordOf<F> = Simplify<{ [K in RequiredKeys<F>]: InferField<F[K]> } & { [K in OptionalKeys<F>]?: InferField<F[K]> }>;

export const string: Shape<string> = { kind: 'string' };
export const number: Shape<number> = { kind: 'number' };
export const boolean: Shape<boolean> = { kind: 'boolean' };
export const json: Shape<unknown> = { kind: 'json' };
// An answer that is always null (a command that only acts).
export const nothing: Shape<null> = { kind: 'null' };

export function literal<const L extends readonly (string | number | boolean)[]>(...values: L): Shape<L[number]> {
  return { kind: 'literal', values };
}

export function nullable<T>(inner: Shape<T>): Shape<T | null> {
  return { kind: 'nullable', inner };
}

export function array<T>(item: Shape<T>): Shape<T[]> {
  return { kind: 'array', item };
}

export function tuple<const S extends readonly Shape<unknown>[]>(...items: S): Shape<{ -readonly [K in keyof S]: Infer<S[K]> }> {
  return { kind: 'tuple', items };
}

// An object keyed by texts the engine chooses (ids, paths), every value of one shape.
export function map<T>(value: Shape<T>): Shape<Record<string, T>> {
  return { kind: 'map', value };
}

// A value of one of these shapes.
export function union<const S extends readonly Shape<unknown>[]>(...options: S): Shape<Infer<S[number]>> {
  return { kind: 'union', options };
}

export function optional<T>(shape: Shape<T>): Optional<T> {
  return { optionalShape: shape };
}

function fieldsOf(fields: FieldShapes): Record<string, Field> {
  return Object.fromEntries(Object.entries(fields).map(([key, f]) => [key, 'optionalShape' in f ? { shape: f.optionalShape, optional: true } : { shape: f as Shape, optional: false }]));
}

// A JSON object with these keys and no others.
export function record<const F extends FieldShapes>(name: string, fields: F): RecordShape<RecordOf<F>> {
  return { kind: 'record', name, fields: fieldsOf(fields), open: false };
}

type Extend<A, F> = Simplify<Omit<A, keyof F> & RecordOf<F>>;

// The record `base` with further keys (or keys of another shape).
export function extend<A, const F extends FieldShapes>(name: string, base: RecordShape<A>, fields: F): RecordShape<Extend<A, F>> {
  if (base.kind !== 'record') throw new Error('extend takes a record');
  return { kind: 'record', name, fields: { ...base.fields, ...fieldsOf(fields) }, open: base.open };
}

// The record `base` that also carries keys of the page's own: the engine leaves them
// alone, so they are neither checked nor typed here.
export function open<A>(name: string, base: RecordShape<A>): RecordShape<A & Record<string, unknown>> {
  if (base.kind !== 'record') throw new Error('open takes a record');
  return { kind: 'record', name, fields: base.fields, open: true };
}

type Sent<A, R extends keyof A> = Simplify<Pick<A, R> & Partial<Omit<A, R>>>;

// The form the page sends of a record the engine answers: the same keys, all but
// `required` optional (the engine fills the rest in).
export function sent<A, const R extends readonly (keyof A & string)[]>(name: string, base: RecordShape<A>, required: R): RecordShape<Sent<A, R[number]>> {
  if (base.kind !== 'record') throw new Error('sent takes a record');
  const keep = new Set<string>(required);
  const fields = Object.fromEntries(Object.entries(base.fields).map(([key, f]) => [key, { shape: f.shape, optional: !keep.has(key) }]));
  return { kind: 'record', name, fields, open: base.open };
}
