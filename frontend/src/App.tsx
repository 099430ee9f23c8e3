import { useSignalEffect } from '@preact/signals';
import { House, Settings as Gear, User } from 'lucide-preact';
import type { FunctionComponent } from 'preact';

import type { NativeBridge } from './bridge';
import logo from './assets/logo.png';
import { AddKey } from './screens/AddKey';
import { Home } from './screens/Home';
import { lazyScreen, preloadAccountArea } from './screens/lazy';
import { Locations } from './screens/Locations';
import { NoSub } from './screens/NoSub';
import { Welcome } from './screens/Welcome';
import { type AppStore, createAppStore, createBackend, type Screen, StoreProvider, useStore } from './store';
import { t } from './texts';
import { applyTheme, useResolvedTheme } from './theme/theme';
import { NavBar, type Tab } from './ui';

// Inside the shell the store drives the back end (outside it the design preview has its own).
export function storeFor(bridge: NativeBridge): AppStore {
  return createAppStore(createBackend(bridge));
}

// The account and settings screens load on demand, after the first paint, so the window's own
// script stays small; they are fetched in idle time, so going to one never waits.
const accountScreens = {
  login: lazyScreen((area) => area.Login),
  tgWait: lazyScreen((area) => area.TgWait),
  email: lazyScreen((area) => area.Email),
  emailCode: lazyScreen((area) => area.EmailCode),
  account: lazyScreen((area) => area.Account),
  renew: lazyScreen((area) => area.Renew),
  devices: lazyScreen((area) => area.Devices),
  settings: lazyScreen((area) => area.Settings),
  apps: lazyScreen((area) => area.Apps),
};
preloadAccountArea();

const screens: Record<Screen, FunctionComponent> = {
  welcome: Welcome,
  addKey: AddKey,
  noSub: NoSub,
  home: Home,
  locations: Locations,
  ...accountScreens,
};

type TabId = 'home' | 'account' | 'settings';

const tabs: Tab<TabId>[] = [
  { id: 'home', label: t('nav_home'), icon: House },
  { id: 'account', label: t('nav_account'), icon: User },
  { id: 'settings', label: t('nav_settings'), icon: Gear },
];

// The screens that show the bottom bar, each with the tab it lights (none on apps). The bar is
// there whenever a key is stored, so settings, the account and log-out stay in reach.
const tabOfScreen: Partial<Record<Screen, TabId | null>> = {
  home: 'home',
  locations: 'home',
  account: 'account',
  renew: 'account',
  devices: 'account',
  settings: 'settings',
  apps: null,
};

// The window's frame: the title bar (a drag region with the brand) over the screen area. The
// frame stays even when the first state call fails, so the window can still be hidden.
export function App({ store }: { store: AppStore }) {
  const shown = store.ready.value || store.stateFailed.value;
  const theme = useResolvedTheme();
  useSignalEffect(() => void applyTheme(store.settings.value.theme));
  return (
    <StoreProvider store={store}>
      <div class="app" data-app-theme={theme} lang="ru">
        {shown && <TitleBar />}
        {shown && <ScreenArea />}
        {shown && <BottomBar />}
      </div>
    </StoreProvider>
  );
}

// Keyed by the screen, so that a change of screen starts the next one afresh.
function ScreenArea() {
  const screen = useStore().screen.value;
  const Current = screens[screen];
  return (
    <main class="viewport">
      <Current key={screen} />
    </main>
  );
}

function BottomBar() {
  const store = useStore();
  const screen = store.screen.value;
  const tab = tabOfScreen[screen];
  if (tab === undefined || (!store.keyStored.value && store.subState.value === 'none')) return null;
  return <NavBar tabs={tabs} active={tab} onGo={(id) => store.go(id)} />;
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
        <button type="button" aria-label={t('minimize')} onClick={() => store.minimize()}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 5h10" stroke="currentColor" />
          </svg>
        </button>
        <button type="button" class="close" aria-label={t('close')} onClick={() => store.hide()}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" />
          </svg>
        </button>
      </div>
    </header>
  );
}
