// The native application menu the page builds at mount, replacing the one-item
// menu the back end installs at start-up.
import { failedTo } from '$lib/storage/notices.svelte';
import { appWindow, emit, invoke, menu, type menu as MenuTypes } from '$lib/bridge';
import { dispatchAction, setWorkspace, type WorkspaceId } from './shell.svelte';
import { checkForUpdatesFromMenu } from './updates';

type Entry = MenuTypes.MenuEntry;

// Our own support page; the address is a placeholder until the product has one.
export const SUPPORT_URL = 'https://velko.invalid/support';

const sep: Entry = { kind: 'Predefined', item: 'Separator' };
const item = (id: string, text: string, action: () => void, accelerator?: string): Entry => ({ kind: 'MenuItem', id, text, action, accelerator });
const later = (workspace: WorkspaceId, action: string) => () => {
  setWorkspace(workspace);
  setTimeout(() => dispatchAction(action), 60);
};

export function menuTree(isMac: boolean): Entry[] {
  const tree: Entry[] = [];
  if (isMac) {
    tree.push({
      kind: 'Submenu',
      text: 'velko',
      items: [
        item('about-velko-mac', 'About velko', () => void emit('menu:open-about')),
        item('check-updates-mac', 'Check for Updates…', () => void checkForUpdatesFromMenu()),
        sep,
        item('app-settings', 'Studio Settings…', () => setWorkspace('system'), 'Cmd+,'),
        sep,
        { kind: 'Predefined', item: 'Quit' }
      ]
    });
  }
  const file: Entry[] = [
    item('import-audio', 'Import Audio Files…', later('library', 'velko:import-tracks'), 'CmdOrCtrl+O'),
    item('open-recordings', 'Open Broadcast Recordings Folder', () => void invoke('open_recordings_folder').catch(failedTo('Opening the recordings folder'))),
    sep,
    item('new-playlist', 'New Playlist…', later('playlists', 'velko:playlist-new'), 'CmdOrCtrl+N')
  ];
  if (!isMac)
    file.push(
      sep,
      item('settings-win', 'Studio Settings…', () => setWorkspace('system'), 'Ctrl+,'),
      sep,
      { kind: 'Predefined', item: 'Quit' }
    );
  tree.push({ kind: 'Submenu', text: 'File', items: file });
  tree.push({
    kind: 'Submenu',
    text: 'Edit',
    items: [
      { kind: 'Predefined', item: 'Undo' },
      { kind: 'Predefined', item: 'Redo' },
      sep,
      { kind: 'Predefined', item: 'Cut' },
      { kind: 'Predefined', item: 'Copy' },
      { kind: 'Predefined', item: 'Paste' },
      { kind: 'Predefined', item: 'SelectAll' },
      sep,
      item('edit-find', 'Find in Library / Playlists', () => dispatchAction('velko:focus-search'), 'CmdOrCtrl+F')
    ]
  });
  tree.push({
    kind: 'Submenu',
    text: 'View',
    items: [
      item('view-broadcast', 'Live Broadcast', () => setWorkspace('broadcast'), 'CmdOrCtrl+1'),
      item('view-library', 'Content Library', () => setWorkspace('library'), 'CmdOrCtrl+2'),
      item('view-playlists', 'Playlists', () => setWorkspace('playlists'), 'CmdOrCtrl+3'),
      item('view-programming', 'Programming', () => setWorkspace('schedule'), 'CmdOrCtrl+4'),
      item('view-settings', 'Studio Settings', () => setWorkspace('system'), 'CmdOrCtrl+5'),
      sep,
      item('toggle-fullscreen', 'Toggle Full Screen', () => void appWindow.isFullscreen().then((full) => appWindow.setFullscreen(!full)), isMac ? 'Ctrl+Cmd+F' : 'F11')
    ]
  });
  if (isMac)
    tree.push({
      kind: 'Submenu',
      text: 'Window',
      items: [
        { kind: 'Predefined', item: 'Minimize' },
        { kind: 'Predefined', item: 'Maximize' }
      ]
    });
  const help: Entry[] = isMac
    ? []
    : [item('about-velko-win', 'About velko', () => void emit('menu:open-about')), item('check-updates-win', 'Check for Updates…', () => void checkForUpdatesFromMenu()), sep];
  help.push(
    item('help-shortcuts', 'Keyboard Shortcuts…', () => void emit('menu:open-shortcuts'), 'CmdOrCtrl+/'),
    item('help-support', 'Report an Issue / Support…', () => void window.open(SUPPORT_URL, '_blank')),
    sep,
    item('help-eula', 'Terms of Service (EULA)…', () => void emit('menu:open-legal', { tab: 'terms' })),
    item('help-third-party', 'Third-Party & Open Source Notices…', () => void emit('menu:open-legal', { tab: 'third-party' }))
  );
  tree.push({ kind: 'Submenu', text: 'Help', items: help });
  return tree;
}

export function initMenu(isMac: boolean): Promise<void> {
  return menu.setAppMenu(menuTree(isMac));
}
