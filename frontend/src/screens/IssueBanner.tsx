import { CalendarX, Cpu, KeyRound, type LucideIcon, TriangleAlert, WifiOff } from 'lucide-preact';

import type { AppStore, IssueKind, Source } from '../store';
import { useStore } from '../store';
import { t, type TextKey } from '../texts';
import { Banner } from '../ui';

type Action = { label: string; onPress: () => void };
type ActionOf = (store: AppStore, source: Source) => Action | undefined;

const goTo =
  (label: string, screen: Parameters<AppStore['go']>[0]) =>
  (store: AppStore): Action => ({ label, onPress: () => store.go(screen) });

const none: ActionOf = () => undefined;

const issues: Record<IssueKind, { icon: LucideIcon; action: ActionOf }> = {
  offline: { icon: WifiOff, action: none },
  expired: {
    icon: CalendarX,
    action: (store, source) => goTo(t('act_renew'), source === 'account' ? 'renew' : 'account')(store),
  },
  devices: {
    icon: TriangleAlert,
    action: (store, source) =>
      source === 'account'
        ? goTo(t('act_devices'), 'devices')(store)
        : { label: t('retry'), onPress: () => void store.retrySub() },
  },
  revoked: {
    icon: KeyRound,
    action: (store, source) => (source === 'key' ? goTo(t('act_key'), 'addKey')(store) : undefined),
  },
  server: { icon: TriangleAlert, action: (store) => goTo(t('act_change'), 'locations')(store) },
  core: { icon: Cpu, action: none },
};

export function IssueBanner({ kind }: { kind: IssueKind }) {
  const store = useStore();
  const { icon, action } = issues[kind];
  return (
    <Banner
      kind={kind}
      icon={icon}
      title={t(`issue_${kind}` as TextKey)}
      message={store.issueText.value ?? t(`issue_${kind}_sub` as TextKey)}
      action={action(store, store.source.value)}
    />
  );
}
