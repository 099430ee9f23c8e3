import { ChevronRight, Key, Laptop, LogOut, Trash } from 'lucide-preact';

import { useStore } from '../store';
import { devicesCount } from '../texts';
import { t } from '../texts/account-texts';
import { Button, Card, Chip, Row, ScreenHead } from '../ui';
import { AccountNotice } from './AccountNotice';
import { ServiceRows } from './ServiceRows';
import { SubCard } from './SubCard';

const chevron = <ChevronRight size={18} class="trailing-glyph" aria-hidden="true" />;

export function avatarLetter(name: string): string {
  return name.replace('@', '').charAt(0).toUpperCase();
}

export function Account() {
  const store = useStore();
  return store.source.value === 'account' ? <AccountSignedIn /> : <AccountByKey />;
}

function AccountSignedIn() {
  const store = useStore();
  const { name, via } = store.user.value;
  const { devicesLimit } = store.sub.value;
  return (
    <div class="screen scroll-screen">
      <ScreenHead title={t('nav_account')} />
      <AccountNotice />
      {store.signedIn.value && (
        <div class="profile">
          <span class="avatar" aria-hidden="true">
            {avatarLetter(name)}
          </span>
          <span class="row-text">
            <span class="profile-name">{name}</span>
            <span class="row-sub">{t(via === 'telegram' ? 'signed_tg' : 'signed_email')}</span>
          </span>
        </div>
      )}
      <SubCard />
      <Card>
        <Row
          icon={Laptop}
          title={t('devices')}
          trailing={
            <>
              <span class="row-end">{devicesCount(store.deviceCount.value, devicesLimit)}</span>
              {chevron}
            </>
          }
          onPress={() => store.go('devices')}
        />
        <ServiceRows />
      </Card>
      <Card class="danger">
        <Row icon={LogOut} title={t('logout')} sub={t('logout_sub')} onPress={() => void store.logout()} />
      </Card>
    </div>
  );
}

function AccountByKey() {
  const store = useStore();
  return (
    <div class="screen scroll-screen">
      <ScreenHead title={t('nav_account')} />
      <SubCard />
      <Card>
        <Row icon={Key} title={t('key_mode_title')} sub={`Серверов в ключе: ${store.locations.value.length}`} />
        <div class="row-action">
          <Chip onClick={() => store.go('addKey')}>{t('key_replace')}</Chip>
        </div>
      </Card>
      <div class="cta">
        <strong>{t('cta_title')}</strong>
        <span>{t('cta_sub')}</span>
        <Button full onClick={() => store.go('login')}>
          {t('login')}
        </Button>
      </div>
      <Card>
        <ServiceRows />
      </Card>
      <Card class="danger">
        <Row icon={Trash} title={t('key_remove')} sub={t('key_remove_sub')} onPress={() => store.removeKey()} />
      </Card>
    </div>
  );
}
