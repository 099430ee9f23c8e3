// The account and settings screens inside the window's frame, on a store driven by whatever
// bridge the test installed. Built only by the browser suite. The suite reaches the store and
// the theme through window.__harness; ?theme=dark|light|system picks the theme shown before the
// stored settings are known.
import { useSignalEffect } from '@preact/signals';
import { render } from 'preact';

import '../../../src/style.css';
import { nativeBridge } from '../../../src/bridge';
import { Account } from '../../../src/screens/Account';
import { Apps } from '../../../src/screens/Apps';
import { Devices } from '../../../src/screens/Devices';
import { Email } from '../../../src/screens/Email';
import { EmailCode } from '../../../src/screens/EmailCode';
import { Login } from '../../../src/screens/Login';
import { Renew } from '../../../src/screens/Renew';
import { Settings } from '../../../src/screens/Settings';
import { SubCard } from '../../../src/screens/SubCard';
import { TgWait } from '../../../src/screens/TgWait';
import { UpdateOffer } from '../../../src/screens/UpdateOffer';
import {
  type AppStore,
  createAppStore,
  createBackend,
  type Screen,
  StoreProvider,
  type UpdateOffer as UpdateOfferRecord,
} from '../../../src/store';
import { applyTheme, type ThemeChoice, useResolvedTheme } from '../../../src/theme/theme';

const screens: Partial<Record<Screen, () => preact.JSX.Element>> = {
  login: Login,
  tgWait: TgWait,
  email: Email,
  emailCode: EmailCode,
  account: Account,
  devices: Devices,
  renew: Renew,
  settings: Settings,
  apps: Apps,
};

// The main screens stand in as a marked block; home carries only the update offer and the card.
function Stand({ name, update }: { name: Screen; update: UpdateOfferRecord | null }) {
  return (
    <div class="screen scroll-screen" data-screen={name}>
      {name === 'home' && update && <UpdateOffer offer={update} />}
      {name === 'home' && <SubCard compact />}
    </div>
  );
}

function Harness({ store }: { store: AppStore }) {
  const theme = useResolvedTheme();
  // As the window does: the theme setting applies as soon as it changes.
  useSignalEffect(() => void applyTheme(store.settings.value.theme));
  const name = store.screen.value;
  const Current = screens[name];
  return (
    <StoreProvider store={store}>
      <div class="app" data-app-theme={theme} lang="ru">
        {store.ready.value && (
          <main class="viewport" data-current={name}>
            {Current ? <Current key={name} /> : <Stand key={name} name={name} update={store.update.value} />}
          </main>
        )}
      </div>
    </StoreProvider>
  );
}

const store = createAppStore(createBackend(nativeBridge()!));
applyTheme((new URLSearchParams(location.search).get('theme') as ThemeChoice | null) ?? 'dark');
Object.assign(window, { __harness: { store, applyTheme } });
render(<Harness store={store} />, document.getElementById('root')!);
