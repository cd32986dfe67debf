// The operator's library categories, kept in the page's local storage only.
// The built-in five are written first at the first change.
import { get, writable } from 'svelte/store';
import { readLocal, writeLocal } from '$lib/stores/local_storage';
import { BUILT_IN_CATEGORIES, CATEGORIES_KEY, unionPaths, type LibraryCategory } from './library_logic';

function readCategories(): LibraryCategory[] {
  const stored = readLocal<unknown>(CATEGORIES_KEY, null);
  if (Array.isArray(stored) && stored.every((c) => c && typeof c.id === 'string' && typeof c.name === 'string' && Array.isArray(c.paths))) return stored as LibraryCategory[];
  return BUILT_IN_CATEGORIES.map((c) => ({ ...c, paths: [] }));
}

export const categoriesStore = writable<LibraryCategory[]>(readCategories());

function change(next: LibraryCategory[]) {
  categoriesStore.set(next);
  writeLocal(CATEGORIES_KEY, next);
}

export const categoryName = (text: string) => text.trim() || 'Unnamed';

export const categories = {
  reload: () => categoriesStore.set(readCategories()),
  create(name: string) {
    const made = { id: crypto.randomUUID().slice(0, 8), name: categoryName(name), paths: [] };
    change([...get(categoriesStore), made]);
    return made;
  },
  rename: (id: string, name: string) => change(get(categoriesStore).map((c) => (c.id === id ? { ...c, name: categoryName(name) } : c))),
  remove: (id: string) => change(get(categoriesStore).filter((c) => c.id !== id)),
  addPaths: (id: string, paths: string[]) => change(get(categoriesStore).map((c) => (c.id === id ? { ...c, paths: unionPaths(c.paths, paths) } : c)))
};
