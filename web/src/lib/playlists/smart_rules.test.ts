import { describe, expect, it } from 'vitest';
import { clampCount, defaultCondition, groupsForSave, kindOf, moveSlot, newSlot, operatorsOf, setField, setOperator, slotNumber, slotsFrom, type RuleGroup } from './smart_rules';

describe('rotation slots', () => {
  it.each([
    [0, 1],
    [51, 50],
    ['text', 1],
    ['7', 7],
    [3.6, 4],
    [-2, 1],
    [NaN, 1]
  ])('a count of %s is stored as %s', (given, stored) => expect(clampCount(given)).toBe(stored));

  it('makes a new slot with one default condition and a page-only id', () => {
    const s = newSlot(2);
    expect(s).toMatchObject({ logic: 'and', count: 1, conditions: [{ field: 'title', operator: 'contains', value: '', mode: 'hard', weight: 1 }] });
    expect(s.id).toMatch(/^slot-2-[a-z0-9]{7}$/);
  });

  it('copies loaded groups deeply and keeps their ids', () => {
    const loaded = [{ logic: 'or', conditions: [defaultCondition()], count: 3 }];
    const slots = slotsFrom(loaded);
    slots[0].conditions[0].value = 'changed';
    expect(loaded[0].conditions[0].value).toBe('');
    expect(slots[0].id).toMatch(/^slot-0-/);
    expect(slotsFrom(null)).toEqual([]);
  });

  it('moves a dragged slot to the index it is dropped on', () => {
    expect(moveSlot(['a', 'b', 'c'], 0, 2)).toEqual(['b', 'c', 'a']);
    expect(moveSlot(['a', 'b'], 1, 1)).toEqual(['a', 'b']);
  });
});

describe('fields and operators', () => {
  it('changing the field resets the operator to the first of its kind, empties the value and drops value2', () => {
    const c = { ...defaultCondition(), operator: 'between', value: '1', value2: '2' };
    expect(setField(c, 'explicit')).toEqual({ field: 'explicit', operator: 'is', value: '', mode: 'hard', weight: 1 });
    expect(setField(c, 'addedAtDays').operator).toBe('lessThan');
    expect(setField(c, 'genres').operator).toBe('contains');
  });

  it('an unknown field counts as text', () => {
    expect(kindOf('nonsense')).toBe('text');
    expect(operatorsOf('nonsense')[0].value).toBe('contains');
  });

  it('value2 stays only for "between"', () => {
    const c = { ...defaultCondition(), field: 'year', operator: 'between', value: '1990', value2: '1999' };
    expect(setOperator(c, 'between').value2).toBe('1999');
    expect(setOperator(c, 'greaterThan')).not.toHaveProperty('value2');
  });
});

describe('the saved groups', () => {
  const categories = [{ id: 'f1', name: 'Music Library', paths: ['/music/a', '/music/b'] }];

  it('send category folders as value2, "[]" for an unknown category, and no page-only ids', () => {
    const slots: RuleGroup[] = [
      { id: 'slot-0-x', logic: 'and' as const, count: 0, conditions: [{ field: 'category', operator: 'is', value: 'Music Library', mode: 'hard', weight: 1 }] },
      {
        id: 'slot-1-y',
        logic: 'or' as const,
        conditions: [
          { field: 'category', operator: 'isNot', value: 'Gone', mode: 'hard', weight: 1 },
          { field: 'year', operator: 'greaterThan', value: '1990', value2: 'stale', mode: 'hard', weight: 1 }
        ]
      }
    ];
    expect(groupsForSave(slots, categories)).toEqual([
      { logic: 'and', count: 1, conditions: [{ field: 'category', operator: 'is', value: 'Music Library', value2: '["/music/a","/music/b"]', mode: 'hard', weight: 1 }] },
      {
        logic: 'or',
        count: 1,
        conditions: [
          { field: 'category', operator: 'isNot', value: 'Gone', value2: '[]', mode: 'hard', weight: 1 },
          { field: 'year', operator: 'greaterThan', value: '1990', mode: 'hard', weight: 1 }
        ]
      }
    ]);
  });
});

describe('preview slot numbers', () => {
  const slots = [{ count: 2 }, { count: 1 }];
  it.each([
    [{ slotIndex: 5 }, 0, 5],
    [{}, 0, 1],
    [{}, 1, 1],
    [{}, 2, 2],
    [{ slotIndex: null }, 3, 1]
  ])('%o at %i is slot %i', (row, pos, n) => expect(slotNumber(row, pos, slots)).toBe(n));
});
