// The web view's own context menu (Back, Reload, Inspect Element, ...) has no place in
// the studio: the root layout cancels it on the whole document at mount.
//
//   onMount(() => cancelContextMenu());   // returns the function that gives it back

export function cancelContextMenu(target: Document = document): () => void {
  const cancel = (event: Event) => event.preventDefault();
  target.addEventListener('contextmenu', cancel);
  return () => target.removeEventListener('contextmenu', cancel);
}
