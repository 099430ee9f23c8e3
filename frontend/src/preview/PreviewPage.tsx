import { render } from 'preact';

import { App } from '../App';
import type { IssueKind, Screen, Source } from '../store';
import { t } from '../texts';
import { Segmented } from '../ui';
import { PreviewStore, type PreviewSubChoice } from './preview-store';
import { TrayMenu } from './TrayMenu';

type Option<T extends string> = { value: T; label: string };

const firstRun: Option<Screen>[] = [
  { value: 'welcome', label: 'Приветствие' },
  { value: 'addKey', label: 'Добавить ключ' },
  { value: 'login', label: 'Способ входа' },
  { value: 'tgWait', label: 'Вход через Telegram' },
  { value: 'email', label: 'Почта' },
  { value: 'emailCode', label: 'Код из письма' },
  { value: 'noSub', label: 'Нет подписки' },
];

const everyday: Option<Screen>[] = [
  { value: 'home', label: 'Главный' },
  { value: 'locations', label: 'Локации' },
  { value: 'account', label: 'Аккаунт' },
  { value: 'renew', label: 'Продление' },
  { value: 'devices', label: 'Устройства' },
  { value: 'settings', label: 'Настройки' },
  { value: 'apps', label: 'Приложения без VPN' },
];

const sources: Option<Source>[] = [
  { value: 'key', label: 'По ключу' },
  { value: 'account', label: 'Через аккаунт' },
];

const subChoices: Option<PreviewSubChoice>[] = [
  { value: 'active', label: 'Активна' },
  { value: 'trial', label: 'Пробная' },
  { value: 'ending', label: 'Кончается через 2 дня' },
];

type Power = 'off' | 'on';
const powers: Option<Power>[] = [
  { value: 'off', label: 'Выключено' },
  { value: 'on', label: 'Включено' },
];

type IssueChoice = IssueKind | 'none';
const issueChoices: Option<IssueChoice>[] = [
  { value: 'none', label: 'Нет' },
  { value: 'offline', label: 'Нет интернета' },
  { value: 'expired', label: 'Подписка закончилась' },
  { value: 'devices', label: 'Лимит устройств' },
  { value: 'revoked', label: 'Ключ перевыпущен' },
  { value: 'server', label: 'Сервер не отвечает' },
];

type ThemeChoice = 'dark' | 'light';
const themes: Option<ThemeChoice>[] = [
  { value: 'dark', label: 'Тёмная' },
  { value: 'light', label: 'Светлая' },
];

const firstRunScreens = new Set(firstRun.map((option) => option.value));

function Choice<T extends string>(props: {
  title: string;
  options: Option<T>[];
  value: T;
  onChange: (value: T) => void;
}) {
  return (
    <section class="preview-choice">
      <h2>{props.title}</h2>
      <Segmented label={props.title} options={props.options} value={props.value} onChange={props.onChange} />
    </section>
  );
}

// The real application in a window-sized frame, beside a panel that sets the state to look at.
export function PreviewPage({ store }: { store: PreviewStore }) {
  const screen = store.screen.value;
  const conn = store.conn.value;
  const leaveFirstRun = () => firstRunScreens.has(store.screen.peek()) && store.go('home');
  const setPower = (power: Power) => {
    if (power === 'on') {
      store.setIssue(null);
      store.connect();
    } else store.disconnect();
    store.go('home');
  };
  return (
    <div class="preview">
      <header class="preview-head">
        <h1>Korvenal для Windows — дизайн</h1>
        <p>
          Настоящий интерфейс приложения: кнопки работают, экраны переключаются. Справа — нужное
          состояние. Все данные здесь — образцы; вход через Telegram подтверждается сам через 5 секунд,
          а кодом из письма подойдут любые шесть цифр, кроме «000000» — он покажет ошибку.
        </p>
      </header>
      <div class="preview-body">
        <div class="preview-frame">
          <App store={store} />
        </div>
        <aside class="preview-panel">
          <Choice title="Первый запуск" options={firstRun} value={screen} onChange={(s) => store.go(s)} />
          <Choice title="Приложение" options={everyday} value={screen} onChange={(s) => store.go(s)} />
          <Choice
            title="Как подключён"
            options={sources}
            value={store.source.value}
            onChange={(source) => {
              store.source.value = source;
              leaveFirstRun();
            }}
          />
          <Choice
            title="Подписка"
            options={subChoices}
            value={store.subChoice.value}
            onChange={(choice) => {
              store.chooseSub(choice);
              leaveFirstRun();
            }}
          />
          <Choice
            title="Подключение"
            options={powers}
            value={conn === 'on' || conn === 'connecting' ? 'on' : 'off'}
            onChange={setPower}
          />
          <Choice
            title="Ошибка на главном"
            options={issueChoices}
            value={store.issue.value ?? 'none'}
            onChange={(kind) => {
              store.setIssue(kind === 'none' ? null : kind);
              store.go('home');
            }}
          />
          <Choice
            title={t('theme')}
            options={themes}
            value={store.settings.value.theme as ThemeChoice}
            onChange={(theme) => store.setSettings({ theme })}
          />
          <section class="preview-choice">
            <h2>Меню в трее</h2>
            <TrayMenu store={store} />
          </section>
        </aside>
      </div>
    </div>
  );
}

export function showPreview(root: HTMLElement) {
  render(<PreviewPage store={new PreviewStore()} />, root);
}
