// The smart playlist editor's rule model: fields, operators by kind, and the
// edits the editor makes to rotation slots, plus the payload it saves.
//
//   const slot = newSlot(0);   setField(slot.conditions[0], 'explicit');   // operator "is", value ""
//   const payload = rulesPayload(state, categories);
import type { SmartPlaylistUpdate } from '$lib/bridge/records';
import type { LibraryCategory } from '$lib/library/library_logic';

export type FieldKind = 'text' | 'number' | 'days' | 'array' | 'bool' | 'category';

export const FIELDS: { value: string; label: string; kind: FieldKind }[] = [
  { value: 'category', label: 'Library Category', kind: 'category' },
  { value: 'title', label: 'Title', kind: 'text' },
  { value: 'artist', label: 'Artist', kind: 'text' },
  { value: 'album', label: 'Album', kind: 'text' },
  { value: 'genres', label: 'Genres', kind: 'array' },
  { value: 'year', label: 'Year', kind: 'number' },
  { value: 'durationSecs', label: 'Duration (secs)', kind: 'number' },
  { value: 'addedAtDays', label: 'Days since added', kind: 'days' },
  { value: 'bpm', label: 'BPM', kind: 'number' },
  { value: 'musicalKey', label: 'Musical Key', kind: 'text' },
  { value: 'energy', label: 'Energy (1–10)', kind: 'number' },
  { value: 'moodTags', label: 'Mood Tags', kind: 'array' },
  { value: 'explicit', label: 'Explicit', kind: 'bool' },
  { value: 'customTags', label: 'Custom Tags', kind: 'array' }
];

type Op = { value: string; label: string };
const IS_OPS: Op[] = [
  { value: 'is', label: 'is' },
  { value: 'isNot', label: 'is not' }
];
export const OPERATORS: Record<FieldKind, Op[]> = {
  text: [
    { value: 'contains', label: 'contains' },
    { value: 'notContains', label: 'does not contain' },
    { value: 'is', label: 'is exactly' },
    { value: 'isNot', label: 'is not' },
    { value: 'isOneOf', label: 'is one of' },
    { value: 'isNotOneOf', label: 'is not one of' }
  ],
  number: [
    { value: 'greaterThan', label: 'greater than' },
    { value: 'lessThan', label: 'less than' },
    { value: 'between', label: 'between' },
    { value: 'is', label: 'is exactly' },
    { value: 'isNot', label: 'is not' }
  ],
  days: [
    { value: 'lessThan', label: 'in the last' },
    { value: 'greaterThan', label: 'more than … ago' },
    { value: 'between', label: 'between … and … days ago' }
  ],
  array: [
    { value: 'contains', label: 'includes' },
    { value: 'notContains', label: 'does not include' },
    { value: 'isOneOf', label: 'is one of' },
    { value: 'isNotOneOf', label: 'is not one of' }
  ],
  bool: IS_OPS,
  category: IS_OPS
};

export const kindOf = (field: string): FieldKind => FIELDS.find((f) => f.value === field)?.kind ?? 'text';
export const operatorsOf = (field: string) => OPERATORS[kindOf(field)];

// A rule group as the editor holds it: the form update_smart_playlist takes, with an id
// of the page's own (never sent) that keeps each slot apart while it is edited.
type SentGroup = SmartPlaylistUpdate['ruleGroups'][number];
export type RuleCondition = SentGroup['conditions'][number];
export type RuleGroup = SentGroup & { id: string };

export const defaultCondition = (): RuleCondition => ({ field: 'title', operator: 'contains', value: '', mode: 'hard', weight: 1 });
const randomPart = () => Math.random().toString(36).slice(2, 9).padEnd(7, '0');
export const slotId = (index: number) => `slot-${index}-${randomPart()}`;
export const newSlot = (index: number): RuleGroup => ({ id: slotId(index), logic: 'and', conditions: [defaultCondition()], count: 1 });

// Slots as loaded: a deep copy, each with a page-only id.
export function slotsFrom(groups: unknown): RuleGroup[] {
  const list = Array.isArray(groups) ? (JSON.parse(JSON.stringify(groups)) as Partial<RuleGroup>[]) : [];
  return list.map((g, i) => ({ ...g, id: g.id ?? slotId(i), logic: g.logic === 'or' ? 'or' : 'and', conditions: g.conditions ?? [] }));
}

// Tracks per cycle: an integer 1..50; anything that is not a number is 1.
export function clampCount(v: unknown): number {
  const n = typeof v === 'number' ? v : Number.parseInt(String(v), 10);
  if (!Number.isFinite(n)) return 1;
  return Math.min(50, Math.max(1, Math.round(n)));
}

export function setField(c: RuleCondition, field: string): RuleCondition {
  const { value2: _dropped, ...rest } = c;
  return { ...rest, field, operator: operatorsOf(field)[0].value, value: '' };
}

export function setOperator(c: RuleCondition, operator: string): RuleCondition {
  const next = { ...c, operator };
  if (operator !== 'between' && c.field !== 'category') delete next.value2;
  return next;
}

export function moveSlot<T>(list: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const out = [...list];
  const [m] = out.splice(from, 1);
  out.splice(to, 0, m);
  return out;
}

// The slot a preview row came from: its own slotIndex, else the slot whose
// cumulative count range holds the row's position (slot 1 beyond the last).
export function slotNumber(row: { slotIndex?: number | null }, position: number, slots: { count?: number }[]): number {
  if (row.slotIndex != null) return row.slotIndex;
  let end = 0;
  for (let i = 0; i < slots.length; i++) {
    end += slots[i].count ?? 1;
    if (position < end) return i + 1;
  }
  return 1;
}

// The groups as sent: no page-only ids; a category condition carries its folders as JSON.
export function groupsForSave(slots: RuleGroup[], categories: LibraryCategory[]) {
  return slots.map(({ id: _id, ...g }) => ({
    ...g,
    count: clampCount(g.count ?? 1),
    conditions: g.conditions.map((c) => {
      if (c.field === 'category') return { ...c, value2: JSON.stringify(categories.find((k) => k.name === c.value)?.paths ?? []) };
      const out = { ...c };
      if (c.operator !== 'between') delete out.value2;
      return out;
    })
  }));
}
