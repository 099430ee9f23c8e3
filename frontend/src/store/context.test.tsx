import { render } from 'preact';
import { describe, expect, it } from 'vitest';

import { PreviewStore } from '../preview/preview-store';
import { StoreProvider, useStore } from '.';

function Probe() {
  return <span>{useStore().screen.value}</span>;
}

describe('store provider', () => {
  it('gives screens the store and refuses them without one', () => {
    const root = document.createElement('div');
    const store = new PreviewStore();
    render(<StoreProvider store={store}><Probe /></StoreProvider>, root);
    expect(root.textContent).toBe('welcome');
    expect(() => render(<Probe />, document.createElement('div'))).toThrow('StoreProvider missing');
    store.dispose();
  });
});
