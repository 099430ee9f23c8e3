import { uiTexts } from '../texts';
import type { PingResult, SubInfo } from './types';

export type SubState = 'none' | 'trial' | 'ending' | 'active';

export interface SubView {
  state: SubState;
  expiresAt: number | null;
  devicesUsed: number;
  devicesLimit: number;
}

export interface LocationItem {
  id: string;
  code: string;
  name: string;
  ping: number | null;
  balanced: boolean;
}

export const noSubscription: SubView = { state: 'none', expiresAt: null, devicesUsed: 0, devicesLimit: 5 };

const ENDING_WITHIN = 259_200_000;
const NO_PING = 9999;

// One subscription has one state on every screen: a passed expiry is the end of it, whatever
// the service still calls it.
export function subStateOf(state: string, expiresAt: number | null, now: number): SubState {
  if (state === 'none' || isPast(expiresAt, now)) return 'none';
  if (state === 'trial') return state;
  return expiresAt !== null && expiresAt - now < ENDING_WITHIN ? 'ending' : 'active';
}

function isPast(expiresAt: number | null, now: number): boolean {
  return expiresAt !== null && expiresAt < now;
}

// No expiry comes from the back end as null; 0 means the same.
export function expiresAtOf(sub: SubInfo): number | null {
  return sub.expire ? sub.expire * 1000 : null;
}

export function hasExpired(sub: SubInfo, now: number): boolean {
  return isPast(expiresAtOf(sub), now);
}

export function locationItems(sub: SubInfo | null): LocationItem[] {
  return (sub?.servers ?? []).map((server) =>
    server.balanced
      ? { id: server.id, code: 'auto', name: uiTexts.auto, ping: null, balanced: true }
      : { id: server.id, code: server.country ?? '', name: server.name, ping: null, balanced: false },
  );
}

export function withPings(items: LocationItem[], pings: PingResult[]): LocationItem[] {
  const byId = new Map(pings);
  return items.map((item) => ({ ...item, ping: byId.get(item.id) ?? null }));
}

// The back end keeps a chosen server only while the new list still has it.
export function followedLocation(location: string, sub: SubInfo): string {
  return sub.servers.some((server) => server.id === location) ? location : 'auto';
}

// The entries "auto" picks from: the first balanced entry alone, else every entry outside RU
// by ping (no answer counting as slowest), ties keeping subscription order.
function bestEntries(items: LocationItem[]): LocationItem[] {
  const balanced = items.find((item) => item.balanced);
  if (balanced) return [balanced];
  return items
    .filter((item) => item.code !== 'RU')
    .map((item, index) => ({ item, index }))
    .sort((a, b) => (a.item.ping ?? NO_PING) - (b.item.ping ?? NO_PING) || a.index - b.index)
    .map(({ item }) => item);
}

export interface ResolveInput {
  items: LocationItem[];
  location: string;
  connectedServer: string | null;
  on: boolean;
}

// The location the home screen shows.
export function resolveLocation({ items, location, connectedServer, on }: ResolveInput) {
  const id = on && connectedServer ? connectedServer : location === 'auto' ? autoId(items) : location;
  const entry = items.find((item) => item.id === id);
  return { id, name: entry?.name ?? '', code: entry?.code ?? '', ping: entry?.ping ?? null };
}

function autoId(items: LocationItem[]): string {
  return (bestEntries(items)[0] ?? items[0])?.id ?? '';
}
