import { render } from 'preact';

import { App, storeFor } from './App';
import { nativeBridge } from './bridge';
import './style.css';
import { applyTheme } from './theme/theme';

const bridge = nativeBridge();
// Inside the shell the page fills the window exactly and never scrolls as a whole.
if (bridge) document.documentElement.classList.add('native');
// The default setting until the stored one is known.
applyTheme('dark');
render(<App store={storeFor(bridge)} />, document.getElementById('root')!);
