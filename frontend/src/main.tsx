import { render } from 'preact';

import { App, storeFor } from './App';
import { nativeBridge } from './bridge';
import { PreviewPage } from './preview/PreviewPage';
import { PreviewStore } from './preview/preview-store';
import './style.css';
import { applyTheme } from './theme/theme';

const bridge = nativeBridge();
// Inside the shell the page fills the window exactly and never scrolls as a whole.
if (bridge) document.documentElement.classList.add('native');
// The default setting until the stored one is known.
applyTheme('dark');
const store = storeFor(bridge);
render(
  store instanceof PreviewStore ? <PreviewPage store={store} /> : <App store={store} />,
  document.getElementById('root')!,
);
