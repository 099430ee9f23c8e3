import { ChevronLeft, type LucideIcon } from 'lucide-preact';
import type { ComponentChildren } from 'preact';

import { classes } from './classes';

export function Card({ children, class: extra }: { children: ComponentChildren; class?: string }) {
  return <div class={classes('card', extra)}>{children}</div>;
}

// A small title over a card.
export function Group({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="group">
      <h2 class="group-title">{title}</h2>
      <Card>{children}</Card>
    </section>
  );
}

type RowProps = {
  icon?: LucideIcon;
  // A leading picture other than a glyph, such as a flag.
  lead?: ComponentChildren;
  title: ComponentChildren;
  sub?: ComponentChildren;
  trailing?: ComponentChildren;
  onPress?: () => void;
  tooltip?: string;
  dim?: boolean;
  selected?: boolean;
};

// A list row: a button when it can be pressed, a plain block otherwise.
export function Row({ icon: Icon, lead, title, sub, trailing, onPress, tooltip, dim, selected }: RowProps) {
  const names = classes('row', dim && 'dim', selected && 'selected', onPress && 'pressable');
  const body = (
    <>
      {Icon && (
        <span class="row-icon">
          <Icon size={18} aria-hidden="true" />
        </span>
      )}
      {lead}
      <span class="row-text">
        <span class="row-title">{title}</span>
        {sub !== undefined && <span class="row-sub">{sub}</span>}
      </span>
      {trailing}
    </>
  );
  return onPress ? (
    <button type="button" class={names} title={tooltip} aria-current={selected || undefined} onClick={onPress}>
      {body}
    </button>
  ) : (
    <div class={names} title={tooltip}>
      {body}
    </div>
  );
}

type HeadProps = { title?: string; onBack?: () => void; backLabel?: string };

export function ScreenHead({ title, onBack, backLabel }: HeadProps) {
  return (
    <div class="screen-head">
      {onBack && (
        <button type="button" class="back" aria-label={backLabel} onClick={onBack}>
          <ChevronLeft size={20} aria-hidden="true" />
        </button>
      )}
      {title && <h1>{title}</h1>}
    </div>
  );
}
