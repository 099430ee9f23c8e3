import { ownEntry } from './own-entry';
import { t } from './ui-texts';

const LOCALE = 'ru';

// Each formatter is made on first use: the first Intl object of a page loads the locale's data,
// which costs tens of milliseconds, and the home screen needs none of them to paint.
function onFirstUse<T>(make: () => T): () => T {
  let made: T | undefined;
  return () => (made ??= make());
}

const numbers = onFirstUse(() => new Intl.NumberFormat(LOCALE));
const dayMonth = onFirstUse(() => new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'long' }));
const regions = onFirstUse(() => new Intl.DisplayNames(LOCALE, { type: 'region' }));
const relative = onFirstUse(() => new Intl.RelativeTimeFormat(LOCALE, { numeric: 'auto' }));

// The Russian plural form of a number, as the locale's rules give it (fractions are "other").
export function russianPlural(n: number): 'one' | 'few' | 'many' | 'other' {
  if (!Number.isInteger(n)) return 'other';
  const units = Math.abs(n) % 10;
  const tens = Math.abs(n) % 100;
  if (units === 1 && tens !== 11) return 'one';
  return units >= 2 && units <= 4 && (tens < 12 || tens > 14) ? 'few' : 'many';
}

const dayWords = { one: 'день', few: 'дня', many: 'дней', other: 'дня' };
const countryOverrides: Record<string, string> = { US: 'США' };

export function days(n: number): string {
  return `${n} ${dayWords[russianPlural(n)]}`;
}

export function rub(n: number): string {
  return numbers().format(n);
}

export function date(ms: number): string {
  return dayMonth().format(ms);
}

// Intl rejects texts that are not region codes; those, and codes it has no name for, stay as given.
export function country(code: string): string {
  const override = ownEntry(countryOverrides, code);
  if (override) return override;
  try {
    return regions().of(code) ?? code;
  } catch {
    return code;
  }
}

const rateUnits = ['Б/с', 'КБ/с', 'МБ/с'];

export function rate(bytesPerSecond: number): string {
  let value = bytesPerSecond;
  let unit = 0;
  while (value >= 1024 && unit < rateUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const number =
    value >= 100 || unit === 0 ? String(Math.round(value)) : value.toFixed(1).replace('.', ',');
  return `${number} ${rateUnits[unit]}`;
}

export type PingClass = 'good' | 'mid' | 'slow';

export function pingClass(ms: number | null): PingClass | null {
  if (ms === null) return null;
  if (ms < 60) return 'good';
  return ms < 150 ? 'mid' : 'slow';
}

export function pingText(ms: number | null): string {
  return ms === null ? '—' : `${ms} ms`;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

// The connection's running time as hh:mm:ss.
export function elapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const parts = [Math.floor(seconds / 3600), Math.floor(seconds / 60) % 60, seconds % 60];
  return parts.map(twoDigits).join(':');
}

// A countdown as m:ss.
export function countdown(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${twoDigits(seconds % 60)}`;
}

export function price(roubles: number): string {
  return `${rub(roubles)} ₽`;
}

export function perMonth(roubles: number, months: number): string {
  return t('per_month', { p: rub(Math.round(roubles / months)) });
}

export function devicesCount(n: number, max: number): string {
  return t('devices_count', { n, max });
}

// When a device was last seen, relative to now: hours under a day, else days.
export function seenAgo(seen: number, now: number): string {
  const hours = Math.round((seen - now) / 3_600_000);
  return Math.abs(hours) < 24
    ? relative().format(hours, 'hour')
    : relative().format(Math.round(hours / 24), 'day');
}
