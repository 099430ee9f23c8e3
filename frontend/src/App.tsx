import { useEffect, useState } from 'preact/hooks';

import { type NativeBridge, windowCommand } from './bridge';
import logo from './assets/logo.png';
import { useResolvedTheme } from './theme/theme';

type Props = { bridge: NativeBridge | null };

// The window's frame: the title bar (a drag region with the brand) over the screen area.
export function App({ bridge }: Props) {
  const [ready, setReady] = useState(bridge === null);
  const theme = useResolvedTheme();

  useEffect(() => {
    if (!bridge) return;
    // The state view arrives here; the screens that use it come later.
    const done = () => setReady(true);
    bridge.invoke('get_state').then(done, done);
  }, [bridge]);

  if (!ready) return <div class="app" data-app-theme={theme} lang="ru" />;
  return (
    <div class="app" data-app-theme={theme} lang="ru">
      <TitleBar bridge={bridge} />
      <main class="viewport" />
    </div>
  );
}

function TitleBar({ bridge }: Props) {
  const run = (op: 'minimize' | 'hide') => () => {
    if (bridge) windowCommand(bridge, op).catch(() => {});
  };
  return (
    <header class="titlebar" data-korvenal-drag-region>
      <div class="brand" data-korvenal-drag-region>
        <img src={logo} width={24} height={16} alt="" />
        <span>Korvenal</span>
        <span class="beta">beta</span>
      </div>
      <div class="winbtns">
        <button type="button" title="Свернуть" aria-label="Свернуть" onClick={run('minimize')}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 5h10" stroke="currentColor" />
          </svg>
        </button>
        <button
          type="button"
          class="close"
          title="Скрыть в трей"
          aria-label="Скрыть в трей"
          onClick={run('hide')}
        >
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" />
          </svg>
        </button>
      </div>
    </header>
  );
}
