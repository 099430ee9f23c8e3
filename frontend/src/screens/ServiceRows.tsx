import { BookOpen, ExternalLink, MessageCircle } from 'lucide-preact';

import { useStore } from '../store';
import { identity } from '../texts';
import { t } from '../texts/account-texts';
import { Row } from '../ui';

const external = <ExternalLink size={16} class="trailing-glyph" aria-hidden="true" />;

// Support chat and instructions, both opened in the default browser; the caller's card holds them.
export function ServiceRows() {
  const store = useStore();
  return (
    <>
      <Row
        icon={MessageCircle}
        title={t('support')}
        sub={identity.supportHandle}
        trailing={external}
        onPress={() => store.open(identity.supportChat)}
      />
      <Row
        icon={BookOpen}
        title={t('instructions')}
        sub={identity.siteName}
        trailing={external}
        onPress={() => store.open(identity.siteUrl)}
      />
    </>
  );
}
