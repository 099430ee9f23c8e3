import { useStore } from '../store';
import type { SubState } from '../store';
import { date, days, t, type TextKey } from '../texts';
import { Chip, Pill } from '../ui';
import { classes } from '../ui/classes';

const DAY_MS = 86_400_000;

const pills: Record<SubState, { text: TextKey; tone: 'ok' | 'trial' | 'warn' }> = {
  active: { text: 'sub_active', tone: 'ok' },
  trial: { text: 'sub_trial', tone: 'trial' },
  ending: { text: 'sub_ending', tone: 'warn' },
  none: { text: 'sub_expired', tone: 'ok' },
};

// Whole days until the expiry, rounded up; an expiry in the past counts as none left.
export function daysLeft(expiresAt: number, now: number): number {
  return Math.max(0, Math.ceil((expiresAt - now) / DAY_MS));
}

function expiryLine(expiresAt: number | null): string {
  if (expiresAt === null) return t('no_expiry');
  const left = t('sub_left', { n: days(daysLeft(expiresAt, Date.now())) });
  return `${t('sub_until', { date: date(expiresAt) })} · ${left}`;
}

// The subscription's state and expiry; compact on home, full on the account screens.
export function SubCard({ compact = false }: { compact?: boolean }) {
  const store = useStore();
  const { state, expiresAt } = store.sub.value;
  const pill = pills[state];
  const renewTo = store.source.value === 'account' ? 'renew' : 'account';
  // No subscription known and no expiry: the account has not told, so the card claims nothing.
  const unknown = state === 'none' && expiresAt === null;
  return (
    <div class={classes('subcard', 'card', compact && 'compact')}>
      <div class="subcard-text">
        <span class="subcard-label">
          {t('sub')}
          {!unknown && <Pill tone={pill.tone}>{t(pill.text)}</Pill>}
        </span>
        <span class="subcard-main num">{unknown ? t('sub_unknown') : expiryLine(expiresAt)}</span>
      </div>
      {(state !== 'active' || !compact) && (
        <Chip accent={state === 'ending'} onClick={() => store.go(renewTo)}>
          {t('renew')}
        </Chip>
      )}
    </div>
  );
}
