import type { UpdateOffer as Offer } from '../store';
import { useStore } from '../store';
import { UpdateBar } from '../ui';

const texts = {
  offered: 'Доступна версия ',
  installing: 'Обновляем до ',
  failed: 'Не получилось, попробуйте ещё раз',
  takesAMinute: 'Займёт около минуты',
  reopens: 'После установки Korvenal откроется сам',
  install: 'Обновить',
};

// The title while an install runs; without a known size there is no percentage to give.
function installingTitle({ version, progress, unknownTotal }: Offer) {
  return unknownTotal ? `${texts.installing}${version}…` : `${texts.installing}${version}… ${progress}%`;
}

export function UpdateOffer({ offer }: { offer: Offer }) {
  const store = useStore();
  if (offer.progress === null)
    return (
      <UpdateBar
        title={texts.offered + offer.version}
        sub={offer.error ? texts.failed : texts.takesAMinute}
        action={{ label: texts.install, onPress: () => store.installUpdate() }}
      />
    );
  return (
    <UpdateBar
      title={installingTitle(offer)}
      sub={offer.error ? texts.failed : texts.reopens}
      progress={offer.unknownTotal ? 'unknown' : offer.progress}
    />
  );
}
