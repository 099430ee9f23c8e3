import { ChevronRight, ClipboardCopy, Info } from 'lucide-preact';
import { useEffect, useMemo } from 'preact/hooks';

import { Flash, type Settings as SettingsRecord, useStore } from '../store';
import { t } from '../texts/account-texts';
import { Card, Group, Row, ScreenHead, Segmented, Switch } from '../ui';
import { copyText } from './copy-text';

type Theme = SettingsRecord['theme'];

const themeOptions: { value: Theme; label: string }[] = [
  { value: 'system', label: t('theme_system') },
  { value: 'dark', label: t('theme_dark') },
  { value: 'light', label: t('theme_light') },
];

const REPORT_SHOWN_MS = 3_000;
const reportTitles = {
  idle: 'Скопировать отчёт для поддержки',
  done: 'Отчёт скопирован',
  fail: 'Не удалось скопировать',
} as const;

export function Settings() {
  const store = useStore();
  const settings = store.settings.value;
  const tun = settings.mode === 'tun';
  const set = (change: Partial<SettingsRecord>) => store.setSettings(change);
  const apps = settings.directApps;
  return (
    <div class="screen scroll-screen">
      <ScreenHead title={t('nav_settings')} />
      <Group title={t('mode')}>
        <Row
          title={t('mode_tun')}
          sub={t(tun ? 'mode_tun_sub' : 'mode_proxy_now')}
          trailing={
            <Switch checked={tun} label={t('mode_tun')} onChange={(on) => set({ mode: on ? 'tun' : 'proxy' })} />
          }
        />
        <Row
          dim={!tun}
          title={t('kill')}
          sub={t(tun ? 'kill_sub' : 'kill_needs_tun')}
          trailing={
            <Switch
              checked={tun && settings.killSwitch}
              disabled={!tun}
              label={t('kill')}
              onChange={(on) => set({ killSwitch: on })}
            />
          }
        />
      </Group>
      <Group title={t('general')}>
        <Row
          title="Приложения без VPN"
          sub={apps.length > 0 ? apps.join(', ') : 'Торренты, игры, банк-клиенты — напрямую, мимо VPN'}
          trailing={<ChevronRight size={18} class="trailing-glyph" aria-hidden="true" />}
          onPress={() => store.go('apps')}
        />
        <Row
          title={t('bypass_ru')}
          sub={t('bypass_ru_sub')}
          trailing={
            <Switch checked={settings.bypassRu} label={t('bypass_ru')} onChange={(on) => set({ bypassRu: on })} />
          }
        />
        <Row
          title={t('autostart')}
          trailing={
            <Switch checked={settings.autostart} label={t('autostart')} onChange={(on) => set({ autostart: on })} />
          }
        />
        <Row
          title={t('connect_on_launch')}
          trailing={
            <Switch
              checked={settings.connectOnLaunch}
              label={t('connect_on_launch')}
              onChange={(on) => set({ connectOnLaunch: on })}
            />
          }
        />
      </Group>
      <section class="group">
        <h2 class="group-title">{t('theme')}</h2>
        <Card class="choice">
          <Segmented options={themeOptions} value={settings.theme} onChange={(theme) => set({ theme })} label={t('theme')} />
        </Card>
      </section>
      <Group title={t('about')}>
        <Row icon={Info} title={t('version', { v: `${store.version.value} beta` })} sub="Xray-core" />
        <ReportRow />
      </Group>
    </div>
  );
}

// Copies the diagnostic report; a failed report still copies its error for support.
function ReportRow() {
  const store = useStore();
  const shown = useMemo(() => new Flash<keyof typeof reportTitles>('idle', REPORT_SHOWN_MS), []);
  useEffect(() => () => shown.dispose(), [shown]);
  const copy = async () => {
    const text = await store.backend.report().catch((error) => `report failed: ${String(error)}`);
    shown.show((await copyText(text)) ? 'done' : 'fail');
  };
  return (
    <Row
      icon={ClipboardCopy}
      title={reportTitles[shown.value.value]}
      sub="Вставьте его в чат с поддержкой. Ключей и паролей в отчёте нет."
      onPress={() => void copy()}
    />
  );
}
