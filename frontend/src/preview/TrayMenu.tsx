import { Check, ChevronRight } from 'lucide-preact';
import type { ComponentChildren } from 'preact';

import type { AppStore } from '../store';
import { t, type TextKey } from '../texts';
import { Flag } from '../ui';

const SHOWN_LOCATIONS = 4;

function Entry(props: { label: string; onPress?: () => void; lead?: ComponentChildren; chosen?: boolean }) {
  return (
    <button type="button" class="tray-entry" onClick={props.onPress}>
      {props.lead}
      <span class="tray-label">{props.label}</span>
      {props.chosen && <Check size={14} aria-hidden="true" />}
    </button>
  );
}

// The tray's menu as the store would fill it.
export function TrayMenu({ store }: { store: AppStore }) {
  const conn = store.conn.value;
  const chosen = store.location.value;
  const chosenName = chosen === 'auto' ? t('auto') : store.resolvedName.value;
  const stopping = conn === 'on' || conn === 'connecting';
  return (
    <div class="tray-menu" role="group" aria-label="Меню в трее">
      <div class={`tray-status status is-${conn}`}>
        <span class="dot" aria-hidden="true" />
        <span class="tray-status-text">
          <span>{t(`status_${conn}` as TextKey)}</span>
          <span class="tray-sub">{chosenName}</span>
        </span>
      </div>
      <hr />
      <Entry
        label={t(stopping ? 'tray_disconnect' : 'tray_connect')}
        onPress={() => (conn === 'off' ? store.connect() : store.disconnect())}
      />
      <hr />
      <Entry
        label={t('auto')}
        lead={<Flag code="auto" width={18} />}
        chosen={chosen === 'auto'}
        onPress={() => store.setLocation('auto')}
      />
      {store.locations.value.slice(0, SHOWN_LOCATIONS).map((item) => (
        <Entry
          key={item.id}
          label={item.name}
          lead={<Flag code={item.code} width={18} />}
          chosen={chosen === item.id}
          onPress={() => store.setLocation(item.id)}
        />
      ))}
      <div class="tray-entry">
        <span class="tray-label">{t('locations_title')}</span>
        <ChevronRight size={14} aria-hidden="true" />
      </div>
      <hr />
      <Entry label={t('tray_open')} onPress={() => store.go('home')} />
      <Entry label={t('tray_quit')} />
    </div>
  );
}
