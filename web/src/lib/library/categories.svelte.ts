// The operator's library categories, kept in the page's local storage only.
// The built-in five are written first at the first change.
import { Shared } from '$lib/stores/state.svelte';
import { readLocal, writeLocal } from '$lib/stores/local_storage';
import { BUILT_IN_CATEGORIES, CATEGORIES_KEY, unionPaths, type LibraryCategory } from './library_logic';

function readCategories(): LibraryCategory[] {
  const stored = readLocal<unknown>(CATEGORIES_KEY, null);
  if (Array.isArray(stored) && stored.every((c) => c && typeof c.id === 'string' && typeof c.name === 'string' && Array.isArray(c.paths))) return stored as LibraryCategory[];
  return BUILT_IN_CATEGORIES.map((c) => ({ ...c, paths: [] }));
}

export const categoriesStore = new Shared<LibraryCategory[]>(readCategories());

function change(next: LibraryCategory[]) {
  categoriesStore.current = next;
  writeLocal(CATEGORIES_KEY, next);
}

export const categoryName = (text: string) => text.trim() || 'Unnamed';

export const categories = {
  reload: () => (categoriesStore.current = readCategories()),
  create(name: string) {
    const made = { id: crypto.randomUUID().slice(0, 8), name: categoryName(name), paths: [] };
    change([...categoriesStore.current, made]);
    return made;
  },
  rename: (id: string, name: string) => change(categoriesStore.current.map((c) => (c.id === id ? { ...c, name: categoryName(name) } : c))),
  remove: (id: string) => change(categoriesStore.current.filter((c) => c.id !== id)),
  addPaths: (id: string, paths: string[]) => change(categoriesStore.current.map((c) => (c.id === id ? { ...c, paths: unionPaths(c.paths, paths) } : c)))
};
