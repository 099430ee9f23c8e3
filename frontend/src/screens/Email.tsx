import { useState } from 'preact/hooks';

import { useStore } from '../store';
import { t } from '../texts/account-texts';
import { Button, ScreenHead } from '../ui';

const ADDRESS = /^[^@\s]+@[^@\s]+\.[^@\s]{2,}$/;

export function isEmailAddress(text: string): boolean {
  return ADDRESS.test(text.trim());
}

export function Email() {
  const store = useStore();
  const [address, setAddress] = useState(() => store.email.peek());
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const submit = async (event: Event) => {
    event.preventDefault();
    if (sending || !isEmailAddress(address)) return;
    setSending(true);
    const message = await store.startEmail(address);
    setSending(false);
    setError(message);
  };
  return (
    <form class="screen scroll-screen form" onSubmit={submit} noValidate>
      <ScreenHead title={t('email_title')} onBack={() => store.go('login')} backLabel={t('back')} />
      <p class="lead">{t('login_sub')}</p>
      <label class="field-label">
        {t('email_label')}
        <input
          class={error ? 'field invalid' : 'field'}
          type="email"
          inputMode="email"
          autoComplete="email"
          placeholder="name@example.com"
          value={address}
          onInput={(event) => {
            setAddress(event.currentTarget.value);
            setError(null);
          }}
        />
      </label>
      <p class="error" role="alert">
        {error}
      </p>
      <Button type="submit" full disabled={sending || !isEmailAddress(address)}>
        {sending ? t('sending') : t('email_get_code')}
      </Button>
    </form>
  );
}
