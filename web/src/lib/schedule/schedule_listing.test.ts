import { describe, expect, it } from 'vitest';
import { listedBlocks, listingCut } from './schedule_listing';

describe('schedule listing answer', () => {
  it('reads the plain array and the cut form alike', () => {
    expect(listedBlocks([{ id: 'a' }])).toEqual([{ id: 'a' }]);
    expect(listingCut([{ id: 'a' }])).toBeNull();
    const cut = { blocks: [{ id: 'b' }], cut: { from: '2025-01-01', through: '2025-03-01', itemsInRange: 9, message: 'Only part' } };
    expect(listedBlocks(cut)).toEqual([{ id: 'b' }]);
    expect(listingCut(cut)).toBe('Only part');
    expect(listedBlocks(null)).toEqual([]);
  });
});
