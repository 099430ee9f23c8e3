import { ExternalLink } from 'lucide-preact';
import type { JSX } from 'preact';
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
  // Back to the account while a key is stored; else to the trial offer it came from.
  const head = (
    <ScreenHead
      title={t('renew_title')}
      onBack={() => store.go(store.keyStored.value ? 'account' : 'noSub')}
      backLabel={t('back')}
    />
  );
  if (tariffs.length === 0) return <NoTariffs head={head} />;
  const chosen = chosenTariff(tariffs, picked);
  const longest = Math.max(...tariffs.map((tariff) => tariff.months));
  const pay = async () => setError(await store.pay(chosen.id, method));
  return (
    <div class="screen scroll-screen">
      {head}
      <p class="lead">{t('renew_sub')}</p>
      <Card>
        <div role="radiogroup" aria-label={t('renew_title')}>
          {tariffs.map((tariff) => (
            <TariffRow
              key={tariff.id}
              tariff={tariff}
              chosen={tariff === chosen}
              best={tariffs.length > 1 && tariff.months === longest}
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

// No tariffs to offer: while the account is being read a spinner, otherwise why, and a way on.
function NoTariffs({ head }: { head: JSX.Element }) {
  const store = useStore();
  const read = store.accountRead.value;
  if (read === 'reading') {
    return (
      <div class="screen">
        {head}
        <div class="centre-body">
          <Spinner size={22} />
        </div>
      </div>
    );
  }
  const signedOut = !store.signedIn.value;
  const reason = signedOut ? 'renew_signed_out' : read === 'failed' ? 'renew_failed' : 'renew_unavailable';
  return (
    <div class="screen scroll-screen">
      {head}
      <p class="lead" role="status">
        {t(reason)}
      </p>
      {signedOut ? (
        <Button full onClick={() => store.go('login')}>
          {t('login')}
        </Button>
      ) : (
        <Button full variant="outline" onClick={() => store.readAccount()}>
          {t('retry')}
        </Button>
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
