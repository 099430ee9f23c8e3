// The desktop shell injects this object before the page's scripts run; in an ordinary browser it
// is absent and the page runs as a preview that never calls the back end.
export interface NativeBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __KORVENAL__?: NativeBridge;
  }
}

export function nativeBridge(): NativeBridge | null {
  return window.__KORVENAL__ ?? null;
}

// The shell's own window operations the title bar uses.
export function windowCommand(bridge: NativeBridge, op: 'minimize' | 'hide') {
  return bridge.invoke(`plugin:window|${op}`, { label: 'main' });
}
