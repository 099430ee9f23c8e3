import { useState } from 'preact/hooks';

import { useStore } from '../store';
import { days, t } from '../texts';
import { Button, ScreenHead } from '../ui';
import { Illustration } from './Illustration';

export function NoSub() {
  const store = useStore();
  const [error, setError] = useState<string | null>(null);
  const startTrial = async () => setError(await store.startTrial());
  return (
    <section class="screen nosub">
      <ScreenHead onBack={() => store.go('welcome')} backLabel={t('back')} />
      <Illustration height={150} rings={4} step={[30, 20]} logoWidth={72} />
      <h1>{t('nosub_title')}</h1>
      <p class="lead">{t('nosub_sub', { days: days(store.trialDays.value) })}</p>
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
      <div class="actions">
        <Button full onClick={startTrial}>
          {t('nosub_trial')}
        </Button>
        <Button full variant="outline" onClick={() => store.go('renew')}>
          {t('nosub_buy')}
        </Button>
      </div>
    </section>
  );
}
