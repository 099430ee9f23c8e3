import { ChevronRight } from 'lucide-preact';

import { useStore } from '../store';
import { t } from '../texts';
import { Flag } from '../ui';

// The chosen location; a press opens the list.
export function LocationCard() {
  const store = useStore();
  const auto = store.location.value === 'auto';
  const name = store.resolvedName.value;
  const code = store.resolvedCode.value;
  const ping = store.resolvedPing.value;
  const showPick = auto && name !== '' && code !== 'auto';
  return (
    <button type="button" class="loc-card card" onClick={() => store.go('locations')}>
      <Flag code={auto ? 'auto' : code} width={36} />
      <span class="loc-text">
        <span class="loc-label">{t('location')}</span>
        <span class="loc-name">{auto ? t('auto') : name}</span>
        {showPick && (
          <span class="loc-pick num">{ping === null ? name : `${name} · ${ping} ms`}</span>
        )}
      </span>
      <ChevronRight size={18} class="chevron" aria-hidden="true" />
    </button>
  );
}
