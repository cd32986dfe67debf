// The workspaces that are not on screen at start, each in a module of its own: the
// page parses them when one is first selected (or its button is pointed at), not
// before it can draw the live studio.
//
//   {#await preparationWorkspace('library') then Workspace}<Workspace />{/await}
//   prefetchWorkspace('library');   // starts the module's load, answers nothing
import type { Component } from 'svelte';
import type { WorkspaceId } from '$lib/stores/shell.svelte';

export type PreparationWorkspaceId = Exclude<WorkspaceId, 'broadcast'>;

const loaders: Record<PreparationWorkspaceId, () => Promise<{ default: Component }>> = {
  library: () => import('$lib/library/ContentLibraryWorkspace.svelte'),
  playlists: () => import('$lib/playlists/PlaylistWorkspace.svelte'),
  schedule: () => import('$lib/schedule/ScheduleWorkspace.svelte'),
  system: () => import('$lib/settings_ui/StudioSettingsWorkspace.svelte')
};

const loaded = new Map<PreparationWorkspaceId, Promise<Component>>();

export function preparationWorkspace(id: PreparationWorkspaceId): Promise<Component> {
  let module = loaded.get(id);
  if (!module) {
    module = loaders[id]().then((m) => m.default);
    // A failed load may be tried again on the next selection.
    module.catch(() => loaded.delete(id));
    loaded.set(id, module);
  }
  return module;
}

export function prefetchWorkspace(id: WorkspaceId): void {
  if (id !== 'broadcast') void preparationWorkspace(id).catch(() => {});
}
