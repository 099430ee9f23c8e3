import { ChevronRight, Mail, Send } from 'lucide-preact';

import { useStore } from '../store';
import { t } from '../texts/account-texts';
import { Card, ScreenHead } from '../ui';

export function Login() {
  const store = useStore();
  return (
    <div class="screen scroll-screen">
      <ScreenHead title={t('login_title')} onBack={() => store.leaveLogin()} backLabel={t('back')} />
      <p class="lead">{t('login_sub')}</p>
      <div>
        <LoginOption
          telegram
          title={t('via_tg')}
          sub={t('via_tg_sub')}
          onPress={() => store.go('tgWait')}
        />
        <LoginOption title={t('via_email')} sub={t('via_email_sub')} onPress={() => store.go('email')} />
      </div>
    </div>
  );
}

type OptionProps = { telegram?: boolean; title: string; sub: string; onPress: () => void };

function LoginOption({ telegram, title, sub, onPress }: OptionProps) {
  const Glyph = telegram ? Send : Mail;
  return (
    <Card class="option-card">
      <button type="button" class="row pressable" onClick={onPress}>
        <span class={telegram ? 'glyph-box telegram' : 'glyph-box'}>
          <Glyph size={20} aria-hidden="true" />
        </span>
        <span class="row-text">
          <span class="row-title">{title}</span>
          <span class="row-sub">{sub}</span>
        </span>
        <ChevronRight size={18} class="trailing-glyph" aria-hidden="true" />
      </button>
    </Card>
  );
}
