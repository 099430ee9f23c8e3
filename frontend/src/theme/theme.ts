import { useEffect, useState } from 'preact/hooks';

export type ThemeChoice = 'system' | 'dark' | 'light';
export type ResolvedTheme = 'dark' | 'light';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function resolveTheme(choice: ThemeChoice, systemPrefersDark: boolean): ResolvedTheme {
  if (choice === 'system') return systemPrefersDark ? 'dark' : 'light';
  return choice;
}

let choice: ThemeChoice = 'dark';
let resolved: ResolvedTheme = 'dark';
let stopFollowing: (() => void) | null = null;
const listeners = new Set<(theme: ResolvedTheme) => void>();

function systemPrefersDark() {
  return window.matchMedia(DARK_QUERY).matches;
}

function publish(next: ResolvedTheme) {
  // The document's root carries the theme too, so the ground outside the app matches it.
  document.documentElement.dataset.appTheme = next;
  if (next === resolved) return;
  resolved = next;
  for (const listener of listeners) listener(next);
}

// Applies the theme setting at once; "system" keeps following the system's preference live.
export function applyTheme(next: ThemeChoice): ResolvedTheme {
  choice = next;
  stopFollowing?.();
  stopFollowing = null;
  if (next === 'system') {
    const query = window.matchMedia(DARK_QUERY);
    const onChange = () => publish(resolveTheme(choice, query.matches));
    query.addEventListener('change', onChange);
    stopFollowing = () => query.removeEventListener('change', onChange);
  }
  publish(resolveTheme(next, systemPrefersDark()));
  return resolved;
}

export function currentTheme(): ResolvedTheme {
  return resolved;
}

export function onThemeChange(listener: (theme: ResolvedTheme) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The resolved theme for the root element's "data-app-theme" attribute.
export function useResolvedTheme(): ResolvedTheme {
  const [theme, setTheme] = useState(resolved);
  useEffect(() => {
    setTheme(resolved);
    return onThemeChange(setTheme);
  }, []);
  return theme;
}
