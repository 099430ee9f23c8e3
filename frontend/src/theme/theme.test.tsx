import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  type ThemeChoice,
  applyTheme,
  currentTheme,
  onThemeChange,
  resolveTheme,
  useResolvedTheme,
} from './theme';

// A controllable stand-in for the system's colour-scheme preference.
function systemPreference(dark: boolean) {
  const handlers = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, h: () => void) => handlers.add(h),
    removeEventListener: (_: string, h: () => void) => handlers.delete(h),
  };
  vi.spyOn(window, 'matchMedia').mockReturnValue(query as unknown as MediaQueryList);
  return {
    set(next: boolean) {
      dark = next;
      for (const h of [...handlers]) h();
    },
    listening: () => handlers.size,
  };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('resolveTheme', () => {
  it.each<[ThemeChoice, boolean, string]>([
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
  ])('%s with the system preferring dark=%s is %s', (choice, prefersDark, expected) => {
    expect(resolveTheme(choice, prefersDark)).toBe(expected);
  });
});

describe('applyTheme', () => {
  it('marks the document root at once and tells listeners of each change', () => {
    systemPreference(true);
    const seen: string[] = [];
    const stop = onThemeChange((t) => seen.push(t));
    applyTheme('light');
    expect(document.documentElement.dataset.appTheme).toBe('light');
    applyTheme('dark');
    applyTheme('dark');
    stop();
    expect(seen).toEqual(['light', 'dark']);
    expect(currentTheme()).toBe('dark');
  });

  it('follows the system preference live only while the choice is "system"', () => {
    const system = systemPreference(true);
    applyTheme('system');
    expect(currentTheme()).toBe('dark');
    system.set(false);
    expect(currentTheme()).toBe('light');
    expect(document.documentElement.dataset.appTheme).toBe('light');
    applyTheme('dark');
    expect(system.listening()).toBe(0);
    system.set(true);
    system.set(false);
    expect(currentTheme()).toBe('dark');
  });

  it('keeps one listener when "system" is applied again', () => {
    const system = systemPreference(false);
    applyTheme('system');
    applyTheme('system');
    expect(system.listening()).toBe(1);
    applyTheme('light');
  });
});

describe('useResolvedTheme', () => {
  function Probe() {
    return <div class="app" data-app-theme={useResolvedTheme()} />;
  }

  it('re-draws the root with each theme applied, also one applied before it mounted', async () => {
    const system = systemPreference(true);
    applyTheme('light');
    const root = document.createElement('div');
    await act(() => render(<Probe />, root));
    const shown = () => root.querySelector('.app')!.getAttribute('data-app-theme');
    expect(shown()).toBe('light');
    await act(() => void applyTheme('system'));
    expect(shown()).toBe('dark');
    await act(() => system.set(false));
    expect(shown()).toBe('light');
    render(null, root);
    applyTheme('dark');
  });
});
