import { afterEach, describe, expect, it } from 'vitest';
import { broadcastStatus, outputHealth } from '$lib/testing/records';
import { flushSync, mount, unmount } from 'svelte';
import StudioHeader from './StudioHeader.svelte';
import { broadcastStatusStore, editOutputs, isInitializedStore, isStreamingStore, liveOutputIdsStore } from '$lib/stores/broadcast.svelte';
import { currentWorkspace } from '$lib/stores/shell.svelte';

let component: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (component) unmount(component);
  component = null;
  document.body.innerHTML = '';
  isInitializedStore.current = false;
  editOutputs(() => []);
});

const show = () => {
  component = mount(StudioHeader, { target: document.body });
  flushSync();
};
// Each pill as its icon, its text and its tooltip.
const pills = () =>
  [...document.querySelectorAll('[data-testid=output-pills] > *')].map((p) => [p.querySelector('svg')?.dataset.icon ?? null, p.textContent!.replace(/\s+/g, ' ').trim(), p.getAttribute('title')]);

describe('StudioHeader', () => {
  it('says the engine is offline, then that no outputs are configured', () => {
    show();
    expect(pills()).toEqual([[null, 'Engine offline', null]]);
    isInitializedStore.current = true;
    flushSync();
    expect(pills()).toEqual([[null, 'No outputs — configure in Settings', null]]);
  });

  it('shows one pill per output with what a click would do', () => {
    isInitializedStore.current = true;
    editOutputs(() => [
      { id: 'a', label: 'Main', output_type: 'icecast', enabled: true },
      { id: 'b', label: 'Archive', output_type: 'file', enabled: false },
      { id: 'c', label: 'Backup', output_type: 'icecast', enabled: true }
    ]);
    isStreamingStore.current = true;
    liveOutputIdsStore.current = new Set(['a', 'c']);
    broadcastStatusStore.current = broadcastStatus({
      running: true,
      output_count: 3,
      enabled_output_count: 2,
      outputs: [outputHealth({ id: 'a', state: 'on_air' }), outputHealth({ id: 'c', state: 'failed', last_error: 'refused' })]
    });
    show();
    expect(pills()).toEqual([
      ['radio', 'Main', 'Stop Main'],
      ['file', 'Archive', 'Go live: Archive'],
      ['radio', 'Backup', 'Connection failed: Backup (refused) (Click to stop)']
    ]);
  });

  it('switches workspaces from its navigation', () => {
    show();
    (document.querySelector('button[aria-label="Studio Settings"]') as HTMLButtonElement).click();
    expect(document.querySelector('nav')).not.toBeNull();
    flushSync();
    expect(currentWorkspace.current).toBe('system');
    currentWorkspace.current = 'broadcast';
  });
});
