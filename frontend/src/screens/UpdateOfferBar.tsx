import { useStore } from '../store';
import { UpdateBar } from '../ui';

const failedText = 'Не получилось, попробуйте ещё раз';

// The offered update and, once it installs, its progress; nothing while none is offered.
export function UpdateOfferBar() {
  const store = useStore();
  const offer = store.update.value;
  if (!offer) return null;
  if (offer.progress === null) {
    return (
      <UpdateBar
        title={`Доступна версия ${offer.version}`}
        sub={offer.error ? failedText : 'Займёт около минуты'}
        action={{ label: 'Обновить', onPress: () => store.installUpdate() }}
      />
    );
  }
  return (
    <UpdateBar
      title={`Обновляем до ${offer.version}… ${offer.progress}%`}
      sub={offer.error ? failedText : 'После установки Korvenal откроется сам'}
    />
  );
}
