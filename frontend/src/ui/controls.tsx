import type { LucideIcon } from 'lucide-preact';
import type { ComponentChildren, JSX } from 'preact';

import { classes } from './classes';

type ButtonProps = Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, 'icon'> & {
  variant?: 'primary' | 'outline' | 'ghost';
  icon?: LucideIcon;
  // A running action: the label gives way to a spinner.
  busy?: boolean;
  full?: boolean;
};

export function Button({
  variant = 'primary',
  icon: Icon,
  busy,
  full,
  children,
  class: extra,
  ...rest
}: ButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      class={classes('btn', `btn-${variant}`, full && 'btn-full', extra as string)}
      aria-busy={busy || undefined}
    >
      {busy ? (
        <Spinner size={18} />
      ) : (
        <>
          {Icon && <Icon size={18} aria-hidden="true" />}
          {children}
        </>
      )}
    </button>
  );
}

type ChipProps = Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, 'icon'> & {
  accent?: boolean;
  icon?: LucideIcon;
};

export function Chip({ accent, icon: Icon, children, class: extra, ...rest }: ChipProps) {
  return (
    <button type="button" {...rest} class={classes('chip', accent && 'accent', extra as string)}>
      {Icon && <Icon size={16} aria-hidden="true" />}
      {children}
    </button>
  );
}

export function Pill({ tone, children }: { tone: 'ok' | 'trial' | 'warn'; children: ComponentChildren }) {
  return <span class={`pill ${tone}`}>{children}</span>;
}

type SwitchProps = {
  checked: boolean;
  // Called with the opposite of the shown value.
  onChange: (next: boolean) => void;
  disabled?: boolean;
  label?: string;
};

export function Switch({ checked, onChange, disabled, label }: SwitchProps) {
  return (
    <button
      type="button"
      class="toggle"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span class="knob" />
    </button>
  );
}

type Segment<T extends string> = { value: T; label: string };

export function Segmented<T extends string>(props: {
  options: Segment<T>[];
  value: T;
  onChange: (value: T) => void;
  label?: string;
}) {
  return (
    <div class="segmented" role="group" aria-label={props.label}>
      {props.options.map((option) => (
        <button
          type="button"
          key={option.value}
          class={option.value === props.value ? 'on' : undefined}
          aria-pressed={option.value === props.value}
          onClick={() => props.onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function Spinner({ size = 18 }: { size?: number }) {
  return <span class="spinner" style={{ width: `${size}px`, height: `${size}px` }} aria-hidden="true" />;
}
