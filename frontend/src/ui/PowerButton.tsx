import { Power } from 'lucide-preact';

export type ConnectionLook = 'off' | 'connecting' | 'on' | 'disconnecting';

type Props = {
  state: ConnectionLook;
  disabled?: boolean;
  onPress: () => void;
  connectLabel: string;
  disconnectLabel: string;
};

const RING_RADII = [96, 80, 64];

// The round connect button: three rings behind a core with the power glyph. Its label names what
// a press does, and it is busy while a connect or disconnect runs.
export function PowerButton({ state, disabled, onPress, connectLabel, disconnectLabel }: Props) {
  const stopping = state === 'on' || state === 'connecting';
  return (
    <button
      type="button"
      class={`power is-${state}`}
      disabled={disabled}
      aria-label={stopping ? disconnectLabel : connectLabel}
      aria-busy={state === 'connecting' || state === 'disconnecting'}
      onClick={onPress}
    >
      <svg class="rings" viewBox="0 0 200 200" aria-hidden="true">
        {RING_RADII.map((r) => (
          <circle key={r} cx="100" cy="100" r={r} />
        ))}
      </svg>
      <span class="core">
        <Power size={40} aria-hidden="true" />
      </span>
    </button>
  );
}
