import { describe, expect, it } from 'vitest';

import { server } from '../../tests/kit/samples';
import { accountSubOf, devicesOf, keyTextOf, osOfPlatform, tariffsOf, trialDaysOf, userOf } from './account';
import { expiresAtOf, hasExpired, type LocationItem, locationItems, resolveLocation, subStateOf } from './subscription';

const NOW = Date.UTC(2026, 5, 1);
const DAY = 86_400_000;

function item(id: string, code: string, ping: number | null, balanced = false): LocationItem {
  return { id, code, name: id, ping, balanced };
}

describe('a subscription\'s expiry', () => {
  it.each([
    ['none (null, as the back end sends it)', null, null, false],
    ['none (0)', 0, null, false],
    ['a day ahead', NOW / 1000 + 86_400, NOW + DAY, false],
    ['a second ago', NOW / 1000 - 1, NOW - 1000, true],
  ])('%s', (_, expire, expiresAt, expired) => {
    const sub = { expire, servers: [] };
    expect(expiresAtOf(sub)).toBe(expiresAt);
    expect(hasExpired(sub, NOW)).toBe(expired);
  });
});

describe('the location shown', () => {
  const mixed = [item('ru', 'RU', 5), item('de', 'DE', 40), item('nl', 'NL', 30), item('fi', 'FI', null)];
  it.each([
    ['the lowest ping outside RU', mixed, 'auto', null, false, 'nl'],
    ['a balanced entry whatever the pings', [...mixed, item('b', 'auto', null, true)], 'auto', null, false, 'b'],
    ['the first balanced entry', [item('b1', 'auto', 1, true), item('b2', 'auto', 0, true)], 'auto', null, false, 'b1'],
    ['the first entry when all are RU', [item('r1', 'RU', 50), item('r2', 'RU', 1)], 'auto', null, false, 'r1'],
    ['subscription order on equal pings', [item('a', 'DE', 10), item('b', 'NL', 10)], 'auto', null, false, 'a'],
    ['no answer counted as slowest', [item('a', 'DE', null), item('b', 'NL', 9_998)], 'auto', null, false, 'b'],
    ['nothing for an empty list', [], 'auto', null, false, ''],
    ['the chosen server', mixed, 'de', null, false, 'de'],
    ['the connected server while on', mixed, 'de', 'fi', true, 'fi'],
    ['the choice while not on', mixed, 'auto', 'fi', false, 'nl'],
  ])('is %s', (_, items, location, connectedServer, on, id) => {
    expect(resolveLocation({ items, location, connectedServer, on }).id).toBe(id);
  });

  it('carries the entry\'s name, code and ping, or blanks when no entry has the id', () => {
    expect(resolveLocation({ items: mixed, location: 'nl', connectedServer: null, on: false })).toEqual({
      id: 'nl',
      name: 'nl',
      code: 'NL',
      ping: 30,
    });
    expect(resolveLocation({ items: mixed, location: 's9', connectedServer: null, on: false })).toEqual({
      id: 's9',
      name: '',
      code: '',
      ping: null,
    });
  });

  it('makes one entry per server, balanced ones named for "auto"', () => {
    const items = locationItems({ expire: 0, servers: [server(0, null), server(1, 'SE', { balanced: true })] });
    expect(items).toEqual([
      { id: 's0', code: '', name: 'Server 0', ping: null, balanced: false },
      { id: 's1', code: 'auto', name: 'Самая быстрая', ping: null, balanced: true },
    ]);
  });
});

describe('subscription states', () => {
  it.each([
    ['none', NOW - DAY, 'none'],
    ['trial', NOW + DAY, 'trial'],
    ['active', NOW + 2 * DAY, 'ending'],
    ['active', NOW + 3 * DAY - 1, 'ending'],
    ['active', NOW + 3 * DAY, 'active'],
    // A passed expiry ends it, whatever the service calls it: the card agrees with home.
    ['active', NOW - DAY, 'none'],
    ['trial', NOW - 1, 'none'],
    ['active', null, 'active'],
    ['whatever', null, 'active'],
  ])('%s until %s is %s', (state, expiresAt, shown) => {
    expect(subStateOf(state, expiresAt, NOW)).toBe(shown);
  });
});

describe('the account as the service gives it', () => {
  it.each([
    [{ user: { username: 'ivan', name: 'Иван', telegram: 1 } }, { via: 'telegram', name: '@ivan' }],
    [{ user: { name: 'Иван', telegram: false } }, { via: 'email', name: 'Иван' }],
    [{ user: { name: '', emails: ['a@b.ru', 'c@d.ru'] } }, { via: 'email', name: 'a@b.ru' }],
    [{ user: { telegram: null } }, { via: 'email', name: 'Korvenal' }],
    [{}, { via: 'email', name: 'Korvenal' }],
  ])('user %j is shown as %j', (me, user) => {
    expect(userOf(me)).toEqual(user);
  });

  it.each([
    [{ status: 'trial', expiry_iso: new Date(NOW + DAY).toISOString() }, 'trial', NOW + DAY, 0, 5],
    [{ status: 'active', expiry_iso: new Date(NOW + 2 * DAY).toISOString(), devices_used: 2, devices_total: 3 }, 'ending', NOW + 2 * DAY, 2, 3],
    [{ status: 'active', expiry_iso: '' }, 'active', null, 0, 5],
    [undefined, 'none', null, 0, 5],
  ])('subscription %j is %s', (subscription, state, expiresAt, devicesUsed, devicesLimit) => {
    expect(accountSubOf({ subscription }, NOW)).toEqual({ state, expiresAt, devicesUsed, devicesLimit });
  });

  it('reads the trial length and the tariffs', () => {
    expect(trialDaysOf({ trial: { days: 7 } })).toBe(7);
    expect(trialDaysOf({})).toBe(3);
    expect(tariffsOf({ tariffs: [{ id: 1, months: 3, price: 399, extra: true }] })).toEqual([{ id: 1, months: 3, price: 399 }]);
    expect(tariffsOf({})).toBeNull();
  });

  it.each([
    ['Darwin', 'macos'],
    ['Windows 11', 'windows'],
    ['iPadOS', 'ios'],
    ['iPhone', 'ios'],
    ['MacIntel', 'macos'],
    ['Android 14', 'android'],
    ['', 'linux'],
  ])('platform %j is %s', (platform, os) => expect(osOfPlatform(platform)).toBe(os));

  it.each([
    [{ mode: 'legacy', keys: [{ key_data: 'vless://a' }, { key_data: '' }, { key_data: 'vless://b' }] }, 'vless://a\nvless://b'],
    [{ mode: 'legacy', keys: [{ key_data: '' }] }, null],
    [{ mode: 'single', sub_url: 'https://s.example/x' }, 'https://s.example/x'],
    [{ mode: 'single' }, null],
    [{ mode: 'other', sub_url: 'https://s.example/x' }, null],
  ])('keys %j give the key %j', (keys, key) => expect(keyTextOf(keys)).toBe(key));

  it('lists the devices only in single mode, marking this one', () => {
    const keys = { mode: 'single', devices: [{ hwid: 'me', model: '', platform: 'Windows', seen: 'сегодня' }, { hwid: 'x' }] };
    expect(devicesOf(keys, 'me')).toEqual([
      { hwid: 'me', model: 'Устройство', os: 'windows', seen: 0, seenText: 'сегодня', current: true },
      { hwid: 'x', model: 'Устройство', os: 'linux', seen: 0, seenText: '', current: false },
    ]);
    expect(devicesOf({ mode: 'single' }, 'me')).toEqual([]);
    expect(devicesOf({ mode: 'legacy', devices: [{ hwid: 'x' }] }, 'me')).toBeNull();
  });
});
