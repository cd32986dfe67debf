// The page's road to the back end: commands, events and the shell's own operations.
//
//   const devices = await invoke('list_audio_devices');
//   const stop = await listen('deck-state-changed', (e) => ...);   stop();
//   await appWindow.setFullscreen(!(await appWindow.isFullscreen()));
//
// A failed call rejects with the back end's error text (a string), unchanged;
// errorText(e, fallback) turns any rejection into the operator's text.
// Tests replace the window's channel with setTransport(fakeEngine).
export * from './core';
export { errorText } from './errors';
export * as app from './app';
export * as appWindow from './window';
export * as dialog from './dialog';
export * as menu from './menu';
export * as updater from './updater';
