import { subStateOf, type SubView } from './subscription';

export interface User {
  via: 'telegram' | 'email';
  name: string;
}

export interface Tariff {
  id: number;
  months: number;
  price: number;
}

export type DeviceOs = 'windows' | 'macos' | 'linux' | 'ios' | 'android';

export interface Device {
  hwid: string;
  model: string;
  os: DeviceOs;
  seen: number;
  seenText: string;
  current: boolean;
}

type Fields = Record<string, unknown>;

const fields = (value: unknown): Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : {};
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export function userOf(me: unknown): User {
  const user = fields(fields(me).user);
  const via = user.telegram !== undefined && user.telegram !== null && user.telegram !== false;
  const username = text(user.username);
  const email = list(user.emails).map(text).find((e) => e !== '');
  const name = username ? `@${username}` : text(user.name) || email || 'Korvenal';
  return { via: via ? 'telegram' : 'email', name };
}

export function trialDaysOf(me: unknown): number {
  const days = fields(fields(me).trial).days;
  return typeof days === 'number' ? days : 3;
}

// The account's subscription status as the service gives it; none without a record.
export function accountStatusOf(me: unknown): string {
  return text(fields(fields(me).subscription).status) || 'none';
}

export function accountSubOf(me: unknown, now: number): SubView {
  const record = fields(fields(me).subscription);
  const iso = text(record.expiry_iso);
  const parsed = iso ? Date.parse(iso) : NaN;
  const expiresAt = Number.isNaN(parsed) ? null : parsed;
  return {
    state: subStateOf(accountStatusOf(me), expiresAt, now),
    expiresAt,
    devicesUsed: typeof record.devices_used === 'number' ? record.devices_used : 0,
    devicesLimit: typeof record.devices_total === 'number' ? record.devices_total : 5,
  };
}

export function tariffsOf(shop: unknown): Tariff[] | null {
  const tariffs = fields(shop).tariffs;
  if (!Array.isArray(tariffs)) return null;
  return tariffs.map((entry) => {
    const { id, months, price } = fields(entry);
    return { id, months, price } as Tariff;
  });
}

export function osOfPlatform(platform: string): DeviceOs {
  const p = platform.toLowerCase();
  if (p.includes('darwin')) return 'macos';
  if (p.includes('win')) return 'windows';
  if (p.includes('mac')) return 'macos';
  if (['ios', 'iphone', 'ipad'].some((word) => p.includes(word))) return 'ios';
  return p.includes('android') ? 'android' : 'linux';
}

// The account's devices, only when the service keeps one key for all of them.
export function devicesOf(keys: unknown, hwid: string): Device[] | null {
  const data = fields(keys);
  if (data.mode !== 'single') return null;
  return list(data.devices).map((entry) => {
    const device = fields(entry);
    return {
      hwid: text(device.hwid),
      model: text(device.model) || 'Устройство',
      os: osOfPlatform(text(device.platform)),
      seen: 0,
      seenText: text(device.seen),
      current: text(device.hwid) === hwid,
    };
  });
}

// The key the account gives this device, or null when it has none.
export function keyTextOf(keys: unknown): string | null {
  const data = fields(keys);
  if (data.mode === 'single') return text(data.sub_url) || null;
  if (data.mode !== 'legacy') return null;
  const links = list(data.keys)
    .map((key) => text(fields(key).key_data))
    .filter((link) => link !== '');
  return links.length > 0 ? links.join('\n') : null;
}

// `detail.code` of a refused account call.
export function detailCode(data: unknown): string {
  return text(fields(fields(data).detail).code);
}

export interface TelegramStart {
  link: string;
  token: string;
  ttl: number;
}

export function telegramStartOf(data: unknown): TelegramStart {
  const start = fields(data);
  return { link: text(start.link), token: text(start.token), ttl: typeof start.ttl === 'number' ? start.ttl : 600 };
}

export function statusOf(data: unknown): string {
  return text(fields(data).status);
}

export interface Invoice {
  url: string;
  id: string;
}

export function invoiceOf(data: unknown): Invoice {
  const invoice = fields(data);
  const id = invoice.invoice_id;
  return { url: text(invoice.url), id: typeof id === 'number' ? String(id) : text(id) };
}
