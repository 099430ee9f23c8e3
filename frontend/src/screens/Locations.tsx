import { Check } from 'lucide-preact';

import { type LocationItem, useStore } from '../store';
import { pingClass, pingText, t } from '../texts';
import { Card, Flag, flagBox, Row, ScreenHead } from '../ui';

const Tick = () => <Check size={18} class="tick" aria-hidden="true" />;

// The speed's dot is drawn by the stylesheet, so a row stays a handful of elements.
function ping(ms: number | null) {
  const speed = pingClass(ms);
  return <span class={speed ? `ping ${speed}` : 'ping'}>{pingText(ms)}</span>;
}

// One entry of a list that may run to hundreds: a plain button built without a component of its
// own, its choice read from `data-id` by the list's one click handler.
function locationRow(item: LocationItem, chosen: boolean) {
  return (
    <button
      key={item.id}
      type="button"
      class={chosen ? 'row pressable selected' : 'row pressable'}
      aria-current={chosen || undefined}
      data-id={item.id}
    >
      {flagBox(item.code)}
      <span class="row-title">{item.name}</span>
      {ping(item.ping)}
      {chosen && <Tick />}
    </button>
  );
}

// The list is laid out and painted a block of rows at a time, only the blocks in view: far
// cheaper for the browser than deciding row by row. A block's height before it is first drawn
// is its rows' (48 px and a 1 px rule).
const ROWS_PER_BLOCK = 25;
const ROW_HEIGHT = 49;

function chunksOf(items: LocationItem[]): LocationItem[][] {
  const blocks: LocationItem[][] = [];
  for (let i = 0; i < items.length; i += ROWS_PER_BLOCK) blocks.push(items.slice(i, i + ROWS_PER_BLOCK));
  return blocks;
}

export function Locations() {
  const store = useStore();
  const chosen = store.location.value;
  const choose = (id: string) => {
    store.setLocation(id);
    store.go('home');
  };
  const chooseClicked = (event: MouseEvent) => {
    const row = (event.target as Element).closest<HTMLElement>('[data-id]');
    if (row?.dataset.id) choose(row.dataset.id);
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
        <div class="card location-list" onClick={chooseClicked}>
          {chunksOf(store.locations.value).map((part) => (
            <div class="location-chunk" key={part[0].id} style={{ containIntrinsicSize: `auto ${part.length * ROW_HEIGHT}px` }}>
              {part.map((item) => locationRow(item, item.id === chosen))}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
