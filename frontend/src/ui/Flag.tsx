import { Globe, Zap } from 'lucide-preact';

import { flagUrl } from './flags';

type Props = { code: string; width?: number };

// A country flag in a 3:2 box; "auto" is the accent box with a lightning glyph and any code
// without a picture (the empty one included) a neutral box with a globe.
export function Flag({ code, width = 28 }: Props) {
  const height = (width * 2) / 3;
  const glyph = width * 0.42;
  const url = code === 'auto' ? undefined : flagUrl(code);
  const kind = code === 'auto' ? 'auto' : url ? 'country' : 'unknown';
  return (
    <span class={`flag flag-${kind}`} style={{ width: `${width}px`, height: `${height}px` }}>
      {url && <img src={url} alt="" draggable={false} decoding="async" />}
      {kind === 'auto' && <Zap size={glyph} aria-hidden="true" />}
      {kind === 'unknown' && <Globe size={glyph} aria-hidden="true" />}
    </span>
  );
}
