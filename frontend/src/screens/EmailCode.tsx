import { useEffect, useRef, useState } from 'preact/hooks';

import { clearPendingEmail, secondsLeft, useStore } from '../store';
import { t } from '../texts/account-texts';
import { Button, ScreenHead, useClock } from '../ui';

const CODE_LENGTH = 6;
const RESEND_LOCK_SECONDS = 60;

export const codeDigits = (text: string) => text.replace(/\D/g, '').slice(0, CODE_LENGTH);

export function EmailCode() {
  const store = useStore();
  const field = useRef<HTMLInputElement>(null);
  const lastSent = useRef<string | null>(null);
  const [code, setCode] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [lockedFrom, setLockedFrom] = useState(() => Date.now());
  const now = useClock(true);
  const lockLeft = secondsLeft(RESEND_LOCK_SECONDS, lockedFrom, now);

  useEffect(() => field.current?.focus(), []);
  // The field comes back after a check; keep typing in it.
  useEffect(() => {
    if (!checking) field.current?.focus();
  }, [checking]);

  const submit = async (digits: string) => {
    if (digits.length !== CODE_LENGTH || digits === lastSent.current) return;
    lastSent.current = digits;
    setChecking(true);
    const message = await store.verifyEmail(digits);
    setChecking(false);
    if (message === null) return;
    setError(message);
    lastSent.current = null; // the same code may be sent again
  };
  const edit = (text: string) => {
    const digits = codeDigits(text);
    if (field.current) field.current.value = digits;
    setCode(digits);
    setError(null);
    void submit(digits);
  };
  const resend = () => {
    setLockedFrom(Date.now());
    store.resendEmail();
  };
  const back = () => {
    clearPendingEmail();
    store.go('email');
  };

  return (
    <form
      class="screen scroll-screen form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void submit(code);
      }}
    >
      <ScreenHead title={t('code_title')} onBack={back} backLabel={t('back')} />
      <p class="lead">{t('code_sub', { email: store.email.value || 'name@example.com' })}</p>
      <input
        ref={field}
        class={error ? 'field code-field invalid' : 'field code-field'}
        inputMode="numeric"
        autoComplete="one-time-code"
        maxLength={CODE_LENGTH}
        placeholder="••••••"
        aria-label={t('code_title')}
        value={code}
        disabled={checking}
        onInput={(event) => edit(event.currentTarget.value)}
      />
      <p class="error" role="alert">
        {error}
      </p>
      <div class="button-pair">
        <Button variant="ghost" disabled={lockLeft > 0} onClick={resend}>
          {lockLeft > 0 ? t('code_resend_in', { s: lockLeft }) : t('code_resend')}
        </Button>
        <Button variant="ghost" onClick={() => store.go('email')}>
          {t('code_change')}
        </Button>
      </div>
    </form>
  );
}
