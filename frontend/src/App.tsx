import type { NativeBridge } from './bridge';
import logo from './assets/logo.png';
import { PreviewStore } from './preview/preview-store';
import { type AppStore, createAppStore, createBackend, StoreProvider, useStore } from './store';
import { t } from './texts';
import { useResolvedTheme } from './theme/theme';

// Inside the shell the store drives the back end; in a plain browser it runs the design preview.
export function storeFor(bridge: NativeBridge | null): AppStore {
  return bridge ? createAppStore(createBackend(bridge)) : new PreviewStore();
}

// The window's frame: the title bar (a drag region with the brand) over the screen area. The
// frame stays even when the first state call fails, so the window can still be hidden.
export function App({ store }: { store: AppStore }) {
  const shown = store.ready.value || store.stateFailed.value;
  const theme = useResolvedTheme();
  return (
    <StoreProvider store={store}>
      <div class="app" data-app-theme={theme} lang="ru">
        {shown && <TitleBar />}
        {shown && <main class="viewport" />}
      </div>
    </StoreProvider>
  );
}

function TitleBar() {
  const store = useStore();
  return (
    <header class="titlebar" data-korvenal-drag-region>
      <div class="brand" data-korvenal-drag-region>
        <img src={logo} width={24} height={16} alt="" />
        <span>Korvenal</span>
        <span class="beta">beta</span>
      </div>
      <div class="winbtns">
        <button
          type="button"
          title={t('minimize')}
          aria-label={t('minimize')}
          onClick={() => store.minimize()}
        >
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 5h10" stroke="currentColor" />
          </svg>
        </button>
        <button
          type="button"
          class="close"
          title={t('close')}
          aria-label={t('close')}
          onClick={() => store.hide()}
        >
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" />
          </svg>
        </button>
      </div>
    </header>
  );
}
