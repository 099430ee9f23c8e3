import { Check } from 'lucide-preact';

import { type LocationItem, useStore } from '../store';
import { pingClass, pingText, t } from '../texts';
import { Card, Flag, Row, ScreenHead } from '../ui';

const Tick = () => <Check size={18} class="tick" aria-hidden="true" />;

// The speed's dot is drawn by the stylesheet, so a row stays a handful of elements.
function ping(ms: number | null) {
  const speed = pingClass(ms);
  return <span class={speed ? `ping ${speed}` : 'ping'}>{pingText(ms)}</span>;
}

// One entry of a list that may run to hundreds: a plain button, no generic row around it.
function LocationRow({ item, chosen, onChoose }: { item: LocationItem; chosen: boolean; onChoose: (id: string) => void }) {
  return (
    <button
      type="button"
      class={chosen ? 'row pressable selected' : 'row pressable'}
      aria-current={chosen || undefined}
      onClick={() => onChoose(item.id)}
    >
      <Flag code={item.code} />
      <span class="row-title">{item.name}</span>
      {ping(item.ping)}
      {chosen && <Tick />}
    </button>
  );
}

export function Locations() {
  const store = useStore();
  const chosen = store.location.value;
  const choose = (id: string) => {
    store.setLocation(id);
    store.go('home');
  };
  return (
    <section class="screen locations scroll-screen">
      <ScreenHead title={t('locations_title')} onBack={() => store.go('home')} backLabel={t('back')} />
      <Card>
        <Row
          lead={<Flag code="auto" />}
          title={t('auto')}
          sub={t('auto_sub')}
          trailing={chosen === 'auto' && <Tick />}
          selected={chosen === 'auto'}
          onPress={() => choose('auto')}
        />
      </Card>
      {store.locations.value.length > 0 && (
        <Card class="location-list">
          {store.locations.value.map((item) => (
            <LocationRow key={item.id} item={item} chosen={item.id === chosen} onChoose={choose} />
          ))}
        </Card>
      )}
    </section>
  );
}
