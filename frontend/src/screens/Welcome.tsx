import { KeyRound } from 'lucide-preact';

import { useStore } from '../store';
import { days, t } from '../texts';
import { Button } from '../ui';
import { Illustration } from './Illustration';

export function Welcome() {
  const store = useStore();
  return (
    <section class="screen welcome">
      <Illustration height={210} rings={6} step={[24, 16]} logoWidth={84} />
      <h1 class="title-large">{t('welcome_title')}</h1>
      <p class="lead">{t('welcome_sub')}</p>
      <div class="actions">
        <Button full icon={KeyRound} onClick={() => store.go('addKey')}>
          {t('add_key')}
        </Button>
        <Button full variant="outline" onClick={() => store.go('login')}>
          {t('login')}
        </Button>
      </div>
      <p class="small-note">{t('welcome_trial', { days: days(store.trialDays.value) })}</p>
    </section>
  );
}
