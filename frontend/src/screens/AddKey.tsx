import { ClipboardPaste } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { useStore } from '../store';
import { t } from '../texts';
import { Button, ScreenHead } from '../ui';

export function AddKey() {
  const store = useStore();
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Without a stored key there is no account screen to go back to.
  const backTo = store.keyStored.value ? 'account' : 'welcome';

  const edit = (value: string) => {
    setText(value);
    setError(null);
  };
  // A refused or failed read leaves the field as it is.
  const paste = () =>
    navigator.clipboard.readText().then(
      (pasted) => edit(pasted.trim()),
      () => {},
    );
  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy || !text.trim()) return;
    setBusy(true);
    const failure = await store.addKey(text);
    setBusy(false);
    setError(failure);
  };

  return (
    <form class="screen addkey scroll-screen" onSubmit={submit}>
      <ScreenHead title={t('key_title')} onBack={() => store.go(backTo)} backLabel={t('back')} />
      <p class="lead">{t('key_sub')}</p>
      <div class="field-block">
        <textarea
          class={error ? 'key-field mono invalid' : 'key-field mono'}
          rows={4}
          value={text}
          placeholder={t('key_placeholder')}
          spellcheck={false}
          autocomplete="off"
          autocapitalize="off"
          aria-label={t('key_title')}
          aria-invalid={error !== null}
          onInput={(event) => edit(event.currentTarget.value)}
        />
        {error && (
          <p class="error" role="alert">
            {error}
          </p>
        )}
      </div>
      <div class="actions row-actions">
        <Button variant="outline" icon={ClipboardPaste} onClick={paste}>
          {t('paste')}
        </Button>
        <Button type="submit" busy={busy} disabled={busy || !text.trim()}>
          {t('key_add')}
        </Button>
      </div>
      <p class="tip">{t('key_tip')}</p>
    </form>
  );
}
