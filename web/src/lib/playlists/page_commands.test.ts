// The arguments the workspaces build, checked against the list that a back-end
// test sends to the real commands (tests/fixtures/page_prep_commands.json).
import { describe, expect, it } from 'vitest';
import fixture from '../../../../tests/fixtures/page_prep_commands.json';
import { loadAllTracks } from '$lib/library/library_logic';
import { entryForFile, segueConfig } from './playlist_logic';
import { groupsForSave, type RuleGroup } from './smart_rules';
import { SCRATCHPAD_START } from './automation_scripts.svelte';

const list = fixture as { cmd: string; args: Record<string, unknown> }[];
const argsOf = (cmd: string, n = 0) => list.filter((s) => s.cmd === cmd)[n].args;

describe('the commands the back end is checked with', () => {
  it('hold the library filter the table sends', async () => {
    const sent: Record<string, unknown>[] = [];
    await loadAllTracks(async (f) => (sent.push(f), []), { query: null, sort: 'title' });
    expect(argsOf('get_library_tracks')).toEqual({ filter: sent[0] });
  });

  it('hold the entries made for chosen files and the segue configs', () => {
    const entries = argsOf('add_tracks_to_playlist').entries;
    expect(entries).toEqual([entryForFile('/music/check/one.flac', { title: 'One', artist: 'A', durationSecs: 4 }, null), entryForFile('/music/check/two.flac', null, null)]);
    expect(argsOf('set_entry_crossfade', 0).config).toEqual(segueConfig(2.5));
    expect(argsOf('set_entry_crossfade', 1).config).toEqual(segueConfig(0));
  });

  it('hold the rule groups the smart editor saves', () => {
    const slots: RuleGroup[] = [
      {
        id: 'slot-0-abcdefg',
        logic: 'and' as const,
        count: 2,
        conditions: [
          { field: 'category', operator: 'is', value: 'Music Library', mode: 'hard', weight: 1 },
          { field: 'year', operator: 'between', value: '1990', value2: '1999', mode: 'hard', weight: 1 }
        ]
      }
    ];
    const payload = argsOf('update_smart_playlist').payload as { ruleGroups: unknown };
    expect(payload.ruleGroups).toEqual(groupsForSave(slots, [{ id: 'f1', name: 'Music Library', paths: ['/music/check'] }]));
  });

  it('hold the scratchpad text the script editor previews', () => {
    expect(argsOf('preview_automation_script')).toEqual({ source: SCRATCHPAD_START, targetPlaylistId: null });
  });
});
