import type { LucideIcon } from 'lucide-preact';
import type { ComponentChildren } from 'preact';

import { classes } from './classes';
import { Chip } from './controls';

type Action = { label: string; onPress: () => void };

type BannerProps = {
  kind: string;
  icon: LucideIcon;
  title: string;
  message: string;
  action?: Action;
  // A calm notice is a status; a problem is an alert.
  role?: 'alert' | 'status';
};

// Beside a longer message the chip would squeeze it into a narrow column, so it goes under it.
const LONG_MESSAGE = 60;

// A tinted alert with a glyph, a bold title, a message and an optional action chip.
export function Banner({ kind, icon: Icon, title, message, action, role = 'alert' }: BannerProps) {
  const long = action !== undefined && message.length > LONG_MESSAGE;
  return (
    <div class={classes('banner', `banner-${kind}`, long && 'banner-long')} role={role}>
      <Icon size={20} class="banner-icon" aria-hidden="true" />
      <div class="banner-text">
        <strong>{title}</strong>
        <span>{message}</span>
      </div>
      {action && <Chip onClick={action.onPress}>{action.label}</Chip>}
    </div>
  );
}

type UpdateBarProps = {
  title: string;
  sub: string;
  action?: Action;
  // A running install: its percentage, or "unknown" for a bar that only shows it is moving.
  progress?: number | 'unknown';
};

export function UpdateBar({ title, sub, action, progress }: UpdateBarProps) {
  return (
    <div class="update-bar" role="status">
      <div class="update-text">
        <strong>{title}</strong>
        <span>{sub}</span>
        {progress !== undefined && <ProgressBar value={progress} />}
      </div>
      {action && (
        <Chip accent onClick={action.onPress}>
          {action.label}
        </Chip>
      )}
    </div>
  );
}

function ProgressBar({ value }: { value: number | 'unknown' }) {
  const known = value !== 'unknown';
  return (
    <span
      class={known ? 'progress' : 'progress indeterminate'}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={known ? value : undefined}
    >
      <span class="progress-fill" style={known ? { width: `${value}%` } : undefined} />
    </span>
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
