import { ExternalLink, Send } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { secondsLeft, useStore } from '../store';
import { countdown, identity } from '../texts';
import { t } from '../texts/account-texts';
import { Button, ScreenHead, Spinner, useClock } from '../ui';

// The countdown always starts from ten minutes, whatever lifetime the service gave the link.
const WAIT_SECONDS = 600;

export function TgWait() {
  const store = useStore();
  const [openedAt, setOpenedAt] = useState(() => Date.now());
  const failed = store.tgError.value;
  const now = useClock(failed === null);
  useEffect(() => {
    void store.startTg();
    // Leaving the screen by any road ends the wait.
    return () => store.poll.stop();
  }, [store]);
  const left = secondsLeft(WAIT_SECONDS, openedAt, now);
  // After a failed start the button starts the log-in again, with a fresh countdown.
  const reopen = () => {
    if (failed === null) return store.reopenTg();
    setOpenedAt(Date.now());
    void store.startTg();
  };
  return (
    <div class="screen scroll-screen">
      <ScreenHead onBack={() => store.cancelTg()} backLabel={t('back')} />
      <div class="centre-body">
        <span class="glyph-box telegram large">
          <Send size={34} aria-hidden="true" />
        </span>
        <h2>{t('tg_title')}</h2>
        <ol class="steps">
          <li>{t('tg_step1', { bot: identity.loginBot })}</li>
          <li>{t('tg_step2')}</li>
          <li>{t('tg_step3')}</li>
        </ol>
        {failed === null ? (
          <div class="waiting" role="status">
            <Spinner size={16} />
            <span>{t('tg_waiting', { time: countdown(left) })}</span>
          </div>
        ) : (
          <p class="error" role="alert">
            {failed}
          </p>
        )}
        <Button variant="outline" icon={ExternalLink} full onClick={reopen}>
          {t('tg_reopen')}
        </Button>
        <Button variant="ghost" onClick={() => store.cancelTg()}>
          {t('cancel')}
        </Button>
      </div>
    </div>
  );
}
