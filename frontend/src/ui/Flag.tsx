import { Globe, Zap } from 'lucide-preact';
import { render } from 'preact';

import { flagStyleRules, flagUrl } from './flags';

type Props = { code: string; width?: number };

// The width the stylesheet gives a flag; any other is set on the box.
const STYLED_WIDTH = 28;

// The globe of codes without a picture: the icon drawn once, then shared by every such box as
// the mask of its glyph, so a long list does not build an icon a row.
function globeMaskRule(): string {
  const holder = document.createElement('div');
  render(<Globe size={24} />, holder);
  const mask = `url("data:image/svg+xml;charset=utf-8,${encodeURIComponent(holder.innerHTML)}")`;
  return `.flag-unknown::before{-webkit-mask-image:${mask};mask-image:${mask}}`;
}

let stylesInstalled = false;

function installFlagStyles() {
  if (stylesInstalled) return;
  stylesInstalled = true;
  const rules = document.createElement('style');
  rules.textContent = `${flagStyleRules()}\n${globeMaskRule()}`;
  document.head.append(rules);
}

// A country flag in a 3:2 box; "auto" is the accent box with a lightning glyph and any code
// without a picture (the empty one included) a neutral box with a globe. A plain element, so a
// long list can place hundreds without a component each.
export function flagBox(code: string, width = STYLED_WIDTH) {
  const kind = code === 'auto' ? 'auto' : flagUrl(code) ? 'country' : 'unknown';
  if (kind !== 'auto') installFlagStyles();
  const size = width === STYLED_WIDTH ? undefined : { width: `${width}px`, height: `${(width * 2) / 3}px` };
  return (
    <span class={`flag flag-${kind}`} data-flag={kind === 'country' ? code : undefined} style={size}>
      {kind === 'auto' && <Zap size={width * 0.42} aria-hidden="true" />}
    </span>
  );
}

export function Flag({ code, width }: Props) {
  return flagBox(code, width);
}
