import { render } from 'preact';

import { App, storeFor } from './App';
import { nativeBridge } from './bridge';
import './style.css';
import { applyTheme } from './theme/theme';

const bridge = nativeBridge();
const root = document.getElementById('root')!;
// The default setting until the stored one is known.
applyTheme('dark');
if (bridge) {
  // Inside the shell the page fills the window exactly and never scrolls as a whole.
  document.documentElement.classList.add('native');
  render(<App store={storeFor(bridge)} />, root);
} else {
  // The design preview is fetched only outside the shell, so the window's script stays lean.
  void import('./preview/PreviewPage').then(({ showPreview }) => showPreview(root));
}
