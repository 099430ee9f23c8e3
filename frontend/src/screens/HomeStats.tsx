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
  return (
    <div class={classes('stats', !on && 'idle')}>
      <div class="stat">
        <span class="stat-label">{t('session')}</span>
        <span class="stat-value num">{elapsed(since === null ? 0 : now - since)}</span>
      </div>
      <div class="stat">
        <span class="stat-label">
          <ArrowDown size={12} aria-hidden="true" />
          {t('down')}
        </span>
        <span class="stat-value num">{on ? rate(down) : '—'}</span>
      </div>
      <div class="stat">
        <span class="stat-label">
          <ArrowUp size={12} aria-hidden="true" />
          {t('up')}
        </span>
        <span class="stat-value num">{on ? rate(up) : '—'}</span>
      </div>
    </div>
  );
}
