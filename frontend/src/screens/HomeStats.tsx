import { ArrowDown, ArrowUp } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { type RateStore, useStore } from '../store';
import { elapsed, rate, t } from '../texts';
import { useClock } from '../ui';
import { classes } from '../ui/classes';

// Re-draws its component whenever the rates change, and only it.
function useRates(rates: RateStore) {
  const [, redraw] = useState(0);
  useEffect(() => rates.subscribe(() => redraw((n) => n + 1)), [rates]);
  return { down: rates.down, up: rates.up };
}

// Session time and traffic rates; the once-a-second clock and rate updates stay inside this row.
export function HomeStats() {
  const store = useStore();
  const on = store.conn.value === 'on';
  const since = store.connectedAt.value;
  const now = useClock(since !== null);
  const { down, up } = useRates(store.rates);
  const cells = [
    { label: t('session'), value: elapsed(since === null ? 0 : now - since) },
    { label: t('down'), icon: ArrowDown, value: on ? rate(down) : '—' },
    { label: t('up'), icon: ArrowUp, value: on ? rate(up) : '—' },
  ];
  return (
    <div class={classes('stats', !on && 'idle')}>
      {cells.map(({ label, icon: Icon, value }) => (
        <div class="stat" key={label}>
          <span class="stat-label">
            {Icon && <Icon size={12} aria-hidden="true" />}
            {label}
          </span>
          <span class="stat-value num">{value}</span>
        </div>
      ))}
    </div>
  );
}
