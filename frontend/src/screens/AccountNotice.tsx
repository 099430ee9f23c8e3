import { UserRoundX } from 'lucide-preact';

import { useStore } from '../store';
import { t } from '../texts';
import { Banner } from '../ui';

// What an account user should know about the sign-in: it is gone (sign in again), or it will not
// outlast this run.
export function AccountNotice() {
  const store = useStore();
  const notice = store.accountNotice.value;
  if (notice === null) return null;
  const lost = notice === 'signedOut';
  return (
    <Banner
      kind="session"
      role="status"
      icon={UserRoundX}
      title={t(lost ? 'session_lost' : 'session_unsaved')}
      message={t(lost ? 'session_lost_sub' : 'session_unsaved_sub')}
      action={lost ? { label: t('act_login'), onPress: () => store.go('login') } : undefined}
    />
  );
}
