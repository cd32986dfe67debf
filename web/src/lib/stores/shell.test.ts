import { describe, expect, it } from 'vitest';
import { applyTheme, resolvedTheme, systemPrefersDark, themeModeStore } from './shell.svelte';

describe('themes', () => {
  it('follows the system while the mode is "system"', () => {
    themeModeStore.current = 'system';
    systemPrefersDark.current = true;
    expect(resolvedTheme.current).toBe('dark');
    systemPrefersDark.current = false;
    expect(resolvedTheme.current).toBe('light');
    themeModeStore.current = 'dark';
    expect(resolvedTheme.current).toBe('dark');
  });

  it('writes the attributes: no colour theme for "default", the custom colour always', () => {
    const root = document.createElement('html');
    applyTheme(root, 'dark', 'ocean', '#ff0000');
    expect([root.getAttribute('data-theme'), root.getAttribute('data-color-theme'), root.style.getPropertyValue('--custom-color')]).toEqual(['dark', 'ocean', '#ff0000']);
    applyTheme(root, 'light', 'default', '');
    expect(root.hasAttribute('data-color-theme')).toBe(false);
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.style.getPropertyValue('--custom-color')).toBe('#ff0000');
  });
});
