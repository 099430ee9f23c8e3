// Every shared piece in its states, for the browser suite to check and photograph. Built only by
// the suite, never into the program's bundle. ?theme=system|dark|light picks the starting theme.
import { CalendarX, House, Key, Settings, User, WifiOff } from 'lucide-preact';
import { type ComponentChildren, render } from 'preact';
import { useState } from 'preact/hooks';

import '../../../src/style.css';
import './gallery.css';
import { type ThemeChoice, applyTheme, useResolvedTheme } from '../../../src/theme/theme';
import {
  Banner,
  Button,
  Card,
  Chip,
  FLAG_CODES,
  Flag,
  Group,
  NavBar,
  Pill,
  PowerButton,
  Row,
  ScreenHead,
  Segmented,
  StatusLine,
  Switch,
  UpdateBar,
} from '../../../src/ui';

const POWER_STATES = ['off', 'connecting', 'on', 'disconnecting'] as const;
const THEMES: { value: ThemeChoice; label: string }[] = [
  { value: 'system', label: 'Системная' },
  { value: 'dark', label: 'Тёмная' },
  { value: 'light', label: 'Светлая' },
];

function Section({ id, title, children }: { id: string; title: string; children: ComponentChildren }) {
  return (
    <section id={id} class="gallery-section">
      <h2 class="group-title">{title}</h2>
      <div class="gallery-row">{children}</div>
    </section>
  );
}

// A press counter the suite reads from the page.
function usePresses() {
  const [count, setCount] = useState(0);
  return [count, () => setCount((n) => n + 1)] as const;
}

function Gallery({ startTheme }: { startTheme: ThemeChoice }) {
  const theme = useResolvedTheme();
  const [choice, setChoice] = useState(startTheme);
  const [wifi, setWifi] = useState(false);
  const [tab, setTab] = useState<'home' | 'account' | 'settings'>('home');
  const [powerPresses, pressPower] = usePresses();
  const pick = (next: ThemeChoice) => {
    setChoice(next);
    applyTheme(next);
  };
  return (
    <div class="app gallery" data-app-theme={theme} lang="ru">
      <ScreenHead title="Детали интерфейса" onBack={() => {}} backLabel="Назад" />
      <Card>
        <Segmented label="Тема" options={THEMES} value={choice} onChange={pick} />
      </Card>
      <Section id="screen" title="Экран">
        <div class="gallery-viewport">
          <div class="screen scroll-screen">
            {[1, 2, 3, 4].map((n) => (
              <Card key={n}>
                <Row title={`Блок ${n}`} />
              </Card>
            ))}
          </div>
        </div>
      </Section>
      <Section id="buttons" title="Кнопки">
        <Button icon={Key}>Добавить ключ</Button>
        <Button variant="outline">Войти</Button>
        <Button variant="ghost">Изменить</Button>
        <Button busy>Добавить</Button>
        <Button disabled>Недоступно</Button>
      </Section>
      <Section id="chips" title="Чипы и отметки">
        <Chip>Продлить</Chip>
        <Chip accent>Обновить</Chip>
        <Pill tone="ok">Активна</Pill>
        <Pill tone="trial">Пробная</Pill>
        <Pill tone="warn">Кончается</Pill>
      </Section>
      <Section id="switches" title="Переключатели">
        <Group title="Общие">
          <Row
            title="Автозапуск"
            sub="Вместе с системой"
            trailing={<Switch label="Автозапуск" checked={wifi} onChange={setWifi} />}
          />
          <Row title="Включён" trailing={<Switch label="Включён" checked onChange={() => {}} />} />
          <Row
            title="Недоступен"
            dim
            trailing={<Switch label="Недоступен" checked={false} disabled onChange={() => {}} />}
          />
        </Group>
      </Section>
      <Section id="rows" title="Строки">
        <Card>
          <Row
            lead={<Flag code="auto" />}
            title="Самая быстрая"
            sub="Сервер с наименьшим пингом"
            onPress={() => {}}
            selected
          />
          <Row
            lead={<Flag code="DE" />}
            title="Германия"
            trailing={<span class="num">42 ms</span>}
            onPress={() => {}}
          />
          <Row
            icon={Settings}
            title="Приложения без VPN"
            sub="Торренты, игры, банк-клиенты"
            onPress={() => {}}
          />
        </Card>
      </Section>
      <Section id="flags" title="Флаги">
        {[...FLAG_CODES, 'auto', 'XX', ''].map((code) => (
          <span class="gallery-flag" data-code={code} key={code}>
            <Flag code={code} />
            <small>{code || '—'}</small>
          </span>
        ))}
        <span class="gallery-flag" data-code="GB-large">
          <Flag code="GB" width={60} />
        </span>
      </Section>
      <Section id="status" title="Строка состояния">
        {POWER_STATES.map((state) => (
          <StatusLine state={state} key={state}>
            {state}
          </StatusLine>
        ))}
      </Section>
      <Section id="power" title="Кнопка питания">
        {POWER_STATES.map((state) => (
          <PowerButton
            key={state}
            state={state}
            onPress={pressPower}
            connectLabel="Подключить"
            disconnectLabel="Отключить"
          />
        ))}
        <span class="gallery-disabled">
          <PowerButton
            state="off"
            disabled
            onPress={pressPower}
            connectLabel="Подключить"
            disconnectLabel="Отключить"
          />
        </span>
        <output id="power-presses">{powerPresses}</output>
      </Section>
      <Section id="bars" title="Плашки">
        <Banner kind="offline" icon={WifiOff} title="Нет интернета" message="Проверьте подключение к сети" />
        <Banner
          kind="expired"
          icon={CalendarX}
          title="Подписка закончилась"
          message="Продлите, чтобы снова подключаться"
          action={{ label: 'Продлить', onPress: () => {} }}
        />
        <UpdateBar
          title="Доступна версия 0.8.0"
          sub="Займёт около минуты"
          action={{ label: 'Обновить', onPress: () => {} }}
        />
      </Section>
      <NavBar
        tabs={[
          { id: 'home', label: 'Главная', icon: House },
          { id: 'account', label: 'Аккаунт', icon: User },
          { id: 'settings', label: 'Настройки', icon: Settings },
        ]}
        active={tab}
        onGo={setTab}
      />
      <input class="gallery-field" aria-label="Поле" placeholder="Имя программы" />
    </div>
  );
}

const requested = new URLSearchParams(location.search).get('theme');
const startTheme: ThemeChoice = requested === 'system' || requested === 'light' ? requested : 'dark';
applyTheme(startTheme);
render(<Gallery startTheme={startTheme} />, document.getElementById('root')!);
