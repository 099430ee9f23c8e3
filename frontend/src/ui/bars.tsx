import type { LucideIcon } from 'lucide-preact';
import type { ComponentChildren } from 'preact';

import { Chip } from './controls';

type Action = { label: string; onPress: () => void };

type BannerProps = {
  kind: string;
  icon: LucideIcon;
  title: string;
  message: string;
  action?: Action;
};

// A tinted alert with a glyph, a bold title, a message and an optional action chip.
export function Banner({ kind, icon: Icon, title, message, action }: BannerProps) {
  return (
    <div class={`banner banner-${kind}`} role="alert">
      <Icon size={20} class="banner-icon" aria-hidden="true" />
      <div class="banner-text">
        <strong>{title}</strong>
        <span>{message}</span>
      </div>
      {action && <Chip onClick={action.onPress}>{action.label}</Chip>}
    </div>
  );
}

export function UpdateBar({ title, sub, action }: { title: string; sub: string; action?: Action }) {
  return (
    <div class="update-bar" role="status">
      <div class="update-text">
        <strong>{title}</strong>
        <span>{sub}</span>
      </div>
      {action && (
        <Chip accent onClick={action.onPress}>
          {action.label}
        </Chip>
      )}
    </div>
  );
}

// A dot and a text for the connection state; the state names the look (is-off, is-on, ...).
export function StatusLine({ state, children }: { state: string; children: ComponentChildren }) {
  return (
    <div class={`status is-${state}`}>
      <span class="dot" aria-hidden="true" />
      <span>{children}</span>
    </div>
  );
}

export type Tab<T extends string> = { id: T; label: string; icon: LucideIcon };

// The bottom bar: equal tabs, a glyph over a label; `active` is the highlighted one, if any.
export function NavBar<T extends string>(props: { tabs: Tab<T>[]; active: T | null; onGo: (id: T) => void }) {
  return (
    <nav class="nav">
      {props.tabs.map(({ id, label, icon: Icon }) => (
        <button
          type="button"
          key={id}
          class={id === props.active ? 'on' : undefined}
          aria-current={id === props.active ? 'page' : undefined}
          onClick={() => props.onGo(id)}
        >
          <Icon size={20} aria-hidden="true" />
          <span>{label}</span>
        </button>
      ))}
    </nav>
  );
}
