// The answer of list_schedule_blocks: the array of blocks, or, when the engine had to cut
// a listing too large for one answer, {blocks, cut} with the days it kept and a message.
//
//   const answer = await invoke('list_schedule_blocks', {...});
//   blocks = listedBlocks(answer);   note = listingCut(answer);   // the message, or null

import type { ScheduleListingCut } from '$lib/bridge/records';

export type ScheduleListingAnswer<B> = B[] | { blocks: B[]; cut: ScheduleListingCut } | null | undefined;

export function listedBlocks<B>(answer: ScheduleListingAnswer<B>): B[] {
  if (Array.isArray(answer)) return answer;
  return Array.isArray(answer?.blocks) ? answer.blocks : [];
}

export function listingCut<B>(answer: ScheduleListingAnswer<B>): string | null {
  if (!answer || Array.isArray(answer)) return null;
  return typeof answer.cut?.message === 'string' ? answer.cut.message : null;
}
