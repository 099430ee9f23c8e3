import type { SubState } from '../store';
import { useStore } from '../store';
import { date, days, t, type TextKey } from '../texts';
import { Card, Chip, Pill } from '../ui';
import './screens.css';

const DAY_MS = 86_400_000;

const pills: Record<SubState, { text: TextKey; tone: 'ok' | 'trial' | 'warn' }> = {
  active: { text: 'sub_active', tone: 'ok' },
  trial: { text: 'sub_trial', tone: 'trial' },
  ending: { text: 'sub_ending', tone: 'warn' },
  none: { text: 'sub_expired', tone: 'ok' },
};

export function daysLeft(expiresAt: number, now: number): number {
  return Math.max(0, Math.ceil((expiresAt - now) / DAY_MS));
}

// The subscription's state and term; compact on home, full on the account screens.
export function SubCard({ compact = false }: { compact?: boolean }) {
  const store = useStore();
  const { state, expiresAt } = store.sub.value;
  const pill = pills[state];
  const term =
    expiresAt === null
      ? t('no_expiry')
      : `${t('sub_until', { date: date(expiresAt) })} · ${t('sub_left', { n: days(daysLeft(expiresAt, Date.now())) })}`;
  const renewTo = store.source.value === 'account' ? 'renew' : 'account';
  return (
    <Card class="subcard">
      <div class="subcard-text">
        <span class="subcard-label">
          {t('sub')}
          <Pill tone={pill.tone}>{t(pill.text)}</Pill>
        </span>
        <span class="subcard-main">{term}</span>
      </div>
      {(state !== 'active' || !compact) && (
        <Chip accent={state === 'ending'} onClick={() => store.go(renewTo)}>
          {t('renew')}
        </Chip>
      )}
    </Card>
  );
}
