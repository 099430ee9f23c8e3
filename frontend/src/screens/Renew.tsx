import { ExternalLink } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { type Tariff, useStore } from '../store';
import { type PayMethod, payMethods, perMonth, price, rub } from '../texts';
import { t } from '../texts/account-texts';
import { Button, Card, Pill, ScreenHead, Segmented, Spinner } from '../ui';

// The one the user picked, else the three-month one, else the first.
export function chosenTariff(tariffs: Tariff[], picked: number | null): Tariff {
  return (
    tariffs.find((tariff) => tariff.id === picked) ?? tariffs.find((tariff) => tariff.months === 3) ?? tariffs[0]
  );
}

const methodOptions = payMethods.map(({ id, label }) => ({ value: id, label }));

export function Renew() {
  const store = useStore();
  const [picked, setPicked] = useState<number | null>(null);
  const [method, setMethod] = useState<PayMethod>('sbp');
  const [error, setError] = useState<string | null>(null);
  const tariffs = store.tariffs.value;
  if (tariffs.length === 0) {
    return (
      <div class="screen">
        <div class="centre-body">
          <Spinner size={22} />
        </div>
      </div>
    );
  }
  const chosen = chosenTariff(tariffs, picked);
  const longest = Math.max(...tariffs.map((tariff) => tariff.months));
  const pay = async () => setError(await store.pay(chosen.id, method));
  return (
    <div class="screen scroll-screen">
      <ScreenHead
        title={t('renew_title')}
        onBack={() => store.go(store.subState.value === 'none' ? 'noSub' : 'account')}
        backLabel={t('back')}
      />
      <p class="lead">{t('renew_sub')}</p>
      <Card>
        <div role="radiogroup" aria-label={t('renew_title')}>
          {tariffs.map((tariff) => (
            <TariffRow
              key={tariff.id}
              tariff={tariff}
              chosen={tariff === chosen}
              best={tariff.months === longest}
              onPick={() => setPicked(tariff.id)}
            />
          ))}
        </div>
      </Card>
      <section class="group">
        <h2 class="group-title">{t('method')}</h2>
        <Card class="choice">
          <Segmented options={methodOptions} value={method} onChange={setMethod} label={t('method')} />
        </Card>
      </section>
      <p class="error" role="alert">
        {error}
      </p>
      <Button full icon={ExternalLink} onClick={pay}>
        {t('pay', { p: rub(chosen.price) })}
      </Button>
      {store.payWaiting.value ? (
        <p class="note" role="status">
          <Spinner size={14} />
          {t('pay_waiting')}
        </p>
      ) : (
        <p class="note">{t('pay_note')}</p>
      )}
    </div>
  );
}

type TariffProps = { tariff: Tariff; chosen: boolean; best: boolean; onPick: () => void };

function TariffRow({ tariff, chosen, best, onPick }: TariffProps) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={chosen}
      class={chosen ? 'row pressable tariff selected' : 'row pressable tariff'}
      onClick={onPick}
    >
      <span class="marker" aria-hidden="true" />
      <span class="row-text">
        <span class="row-title">
          {t('month', { n: tariff.months })}
          {best && <Pill tone="ok">{t('best')}</Pill>}
        </span>
        {tariff.months > 1 && <span class="row-sub">{perMonth(tariff.price, tariff.months)}</span>}
      </span>
      <span class="price">{price(tariff.price)}</span>
    </button>
  );
}
