import { describe, expect, it } from 'vitest';

import { createFakeBridge, type FakeBridge } from './fake-bridge';
import { fakeBridgeInitScript } from './init-script';

describe('fake bridge', () => {
  it('answers from its script, holds deferred calls, and sends events on calls', async () => {
    const bridge = createFakeBridge({
      answers: { get_state: { value: { ok: 1 } }, connect: { error: 'no_server' } },
      deferred: ['disconnect'],
      emitOnCall: { connect: [{ event: 'conn', payload: false }] },
    });
    const events: unknown[] = [];
    await bridge.listen('conn', (payload) => events.push(payload));
    await expect(bridge.invoke('get_state')).resolves.toEqual({ ok: 1 });
    await expect(bridge.invoke('connect', { location: 'auto' })).rejects.toBe('no_server');
    expect(events).toEqual([false]);
    const late = bridge.invoke('disconnect');
    const early = bridge.invoke('disconnect');
    bridge.pending('disconnect')[1].resolve('second');
    bridge.next('disconnect').reject('first');
    await expect(early).resolves.toBe('second');
    await expect(late).rejects.toBe('first');
    expect(() => bridge.next('disconnect')).toThrow('no call of disconnect is waiting');
  });

  it('keeps a listener from the call on, and takes it back when the listen is refused', async () => {
    const bridge = createFakeBridge({ deferred: ['plugin:event|listen'] });
    const seen: unknown[] = [];
    const listening = bridge.listen('exit-ip', (payload) => seen.push(payload));
    bridge.emit('exit-ip', 1);
    bridge.next('plugin:event|listen').resolve();
    const stop = await listening;
    stop();
    bridge.emit('exit-ip', 2);
    expect(seen).toEqual([1]);
    expect(bridge.commands()).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
    const refused = bridge.listen('x', () => seen.push('x'));
    bridge.next('plugin:event|listen').reject('invalid event name x');
    await expect(refused).rejects.toBe('invalid event name x');
    bridge.emit('x');
    expect(bridge.listenerCount('x')).toBe(0);
  });

  it('builds into a plain script that installs itself on a window', async () => {
    const script = await fakeBridgeInitScript({ answers: { get_state: { value: 'from the script' } } });
    const target = window as Window & { __KORVENAL__?: { invoke: FakeBridge['invoke'] }; __KORVENAL_FAKE__?: FakeBridge };
    new Function(script)();
    await expect(target.__KORVENAL__!.invoke('get_state')).resolves.toBe('from the script');
    expect(target.__KORVENAL_FAKE__!.commands()).toEqual(['get_state']);
  });
});
