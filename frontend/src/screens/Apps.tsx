import { Plus } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { type RunningApp, useStore } from '../store';
import { t } from '../texts/account-texts';
import { Card, Chip, Row, ScreenHead } from '../ui';
import { RemoveButton } from './Devices';
import { toExeName } from './exe-name';

const SUGGESTED = ['qbittorrent.exe', 'utorrent.exe', 'bittorrent.exe', 'steam.exe'];

const plus = <Plus size={18} class="trailing-glyph" aria-hidden="true" />;

export function Apps() {
  const store = useStore();
  const settings = store.settings.value;
  const listed = settings.directApps;
  const [typed, setTyped] = useState('');
  const [running, setRunning] = useState<RunningApp[] | null>(null);

  useEffect(() => {
    let open = true;
    store.backend.runningApps().then(
      (apps) => open && setRunning(apps),
      () => open && setRunning([]),
    );
    return () => {
      open = false;
    };
  }, [store]);

  const add = (text: string) => {
    const name = toExeName(text);
    const current = store.settings.peek().directApps;
    if (name === '' || current.includes(name)) return;
    store.setSettings({ directApps: [...current, name].sort() });
  };
  const remove = (name: string) =>
    store.setSettings({ directApps: store.settings.peek().directApps.filter((app) => app !== name) });
  const submit = (event: Event) => {
    event.preventDefault();
    if (toExeName(typed) === '') return;
    add(typed);
    setTyped('');
  };

  const suggestions = SUGGESTED.filter((name) => !listed.includes(name));
  // A running program is named as the list keeps it: Linux programs have no ".exe" of their own.
  const offered = running?.filter((app) => !listed.includes(toExeName(app.name))) ?? [];
  const lead =
    'Трафик этих программ пойдёт напрямую, как без VPN. Полезно для торрентов, игр с российскими серверами и банк-клиентов.' +
    (settings.mode === 'tun' ? '' : ' Надёжнее всего работает в режиме «Полный туннель».');

  return (
    <div class="screen scroll-screen">
      <ScreenHead title="Приложения без VPN" onBack={() => store.go('settings')} backLabel={t('back')} />
      <p class="lead">{lead}</p>
      <section class="group">
        <h2 class="group-title">{listed.length > 0 ? `Напрямую · ${listed.length}` : 'Напрямую'}</h2>
        <Card>
          {listed.length === 0 ? (
            <Row title={<span class="row-sub plain">Пока пусто: всё идёт через VPN.</span>} />
          ) : (
            listed.map((name) => (
              <Row key={name} title={name} trailing={<RemoveButton onPress={() => remove(name)} />} />
            ))
          )}
        </Card>
      </section>
      <form class="add-form" onSubmit={submit}>
        <input
          class="field"
          placeholder="Имя программы, например game.exe"
          aria-label="Имя программы"
          value={typed}
          onInput={(event) => setTyped(event.currentTarget.value)}
        />
        <Chip type="submit" disabled={toExeName(typed) === ''}>
          Добавить
        </Chip>
      </form>
      {suggestions.length > 0 && (
        <div class="suggestions">
          {suggestions.map((name) => (
            <Chip key={name} icon={Plus} onClick={() => add(name)}>
              {name}
            </Chip>
          ))}
        </div>
      )}
      <section class="group">
        <h2 class="group-title">Запущенные сейчас</h2>
        <Card>
          <RunningRows running={running} offered={offered} onAdd={add} />
        </Card>
      </section>
    </div>
  );
}

type RunningProps = { running: RunningApp[] | null; offered: RunningApp[]; onAdd: (name: string) => void };

function RunningRows({ running, offered, onAdd }: RunningProps) {
  if (running === null) return <Row title={<span class="row-sub plain">Загружаем…</span>} />;
  if (offered.length === 0) {
    return <Row title={<span class="row-sub plain">Запустите нужную программу, и она появится здесь.</span>} />;
  }
  return (
    <>
      {offered.map((app) => (
        <Row key={app.path} title={app.name} tooltip={app.path} trailing={plus} onPress={() => onAdd(app.name)} />
      ))}
    </>
  );
}
