import { type AppStore, useStore } from '../store';
import { country, t, type TextKey } from '../texts';
import { PowerButton, StatusLine } from '../ui';
import { classes } from '../ui/classes';
import { AccountNotice } from './AccountNotice';
import { HomeStats } from './HomeStats';
import { IssueBanner } from './IssueBanner';
import { LocationCard } from './LocationCard';
import { SubCard } from './SubCard';
import { UpdateOffer } from './UpdateOffer';

const YOUR_IP = 'Ваш IP: ';
const BEST_SERVER = 'лучший сервер';
// Keeps the line's height while the state changes.
const NO_BREAK_SPACE = '\u00a0';

function hintText(store: AppStore): string {
  const conn = store.conn.value;
  if (conn === 'off') return t('hint_off');
  if (conn !== 'on') return NO_BREAK_SPACE;
  const exit = store.exitIp.value;
  if (exit) return YOUR_IP + exit.ip + (exit.country ? ` · ${country(exit.country)}` : '');
  const where = store.resolvedCode.value === 'auto' ? BEST_SERVER : store.resolvedName.value;
  return t('hint_on', { country: where });
}

export function Home() {
  const store = useStore();
  const conn = store.conn.value;
  const issue = store.issue.value;
  const update = store.update.value;
  const press = () => (conn === 'off' ? store.connect() : store.disconnect());
  return (
    <section class={classes('screen', 'home', 'scroll-screen', issue !== null && 'has-issue', update !== null && 'has-offer')}>
      {issue && <IssueBanner kind={issue} />}
      <AccountNotice />
      {update && <UpdateOffer offer={update} />}
      <StatusLine state={conn}>{t(`status_${conn}` as TextKey)}</StatusLine>
      <PowerButton
        state={conn}
        disabled={store.blocking.value && conn === 'off'}
        onPress={press}
        connectLabel={t('tray_connect')}
        disconnectLabel={t('tray_disconnect')}
      />
      <p class="hint">{hintText(store)}</p>
      {!(issue !== null && conn === 'off') && <HomeStats />}
      <LocationCard />
      {issue !== 'expired' && <SubCard compact />}
    </section>
  );
}
