import { Check } from 'lucide-preact';

import { type LocationItem, useStore } from '../store';
import { pingClass, pingText, t } from '../texts';
import { Card, Flag, Row, ScreenHead } from '../ui';

const Tick = () => <Check size={18} class="tick" aria-hidden="true" />;

function Ping({ ms }: { ms: number | null }) {
  const speed = pingClass(ms);
  return (
    <span class={speed ? `ping ${speed}` : 'ping'}>
      {speed && <span class="ping-dot" aria-hidden="true" />}
      <span class="num">{pingText(ms)}</span>
    </span>
  );
}

export function Locations() {
  const store = useStore();
  const chosen = store.location.value;
  const choose = (id: string) => {
    store.setLocation(id);
    store.go('home');
  };
  const row = (item: LocationItem) => (
    <Row
      key={item.id}
      lead={<Flag code={item.code} />}
      title={item.name}
      trailing={
        <>
          <Ping ms={item.ping} />
          {item.id === chosen && <Tick />}
        </>
      }
      selected={item.id === chosen}
      onPress={() => choose(item.id)}
    />
  );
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
      {store.locations.value.length > 0 && <Card class="location-list">{store.locations.value.map(row)}</Card>}
    </section>
  );
}
