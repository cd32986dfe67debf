// The studio's drop-down as the operator works it: a combobox named by its label whose
// menu is a listbox of options.
import type { Locator, Page } from '@playwright/test';

export const dropDown = (root: Locator | Page, name: string) => root.getByRole('combobox', { name });

// Opens the drop-down named `name` inside `root` and picks the option `option`.
export async function choose(root: Locator | Page, name: string, option: string | RegExp) {
  await dropDown(root, name).click();
  await root.getByRole('listbox', { name }).getByRole('option', { name: option }).click();
}
