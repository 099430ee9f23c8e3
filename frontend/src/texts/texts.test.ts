import { describe, expect, it } from 'vitest';

import {
  countdown,
  country,
  date,
  days,
  russianPlural,
  devicesCount,
  elapsed,
  emailStartMessage,
  emailVerifyMessage,
  errorText,
  perMonth,
  pingClass,
  pingText,
  price,
  rate,
  rub,
  seenAgo,
  t,
  uiTexts,
} from '.';
import { accountTexts } from './account-texts';

const NBSP = '\u00a0';
const NOTICE_TAIL =
  '. Обычно это значит, что занято максимальное число устройств: удалите ненужное в разделе ' +
  '«Устройства» в боте @korvenal_bot или на korvenal.app и нажмите «Повторить».';

describe('errorText', () => {
  it.each([
    ['bad_key', 'Это не похоже на ключ. Скопируйте ссылку подписки целиком.'],
    ['bad_key: trailing', 'Это не похоже на ключ. Скопируйте ссылку подписки целиком.'],
    ['sub_notice:', `Подписка не выдала серверы этому устройству${NOTICE_TAIL}`],
    ['sub_notice:  Лимит 5  ', `Подписка не выдала серверы этому устройству («Лимит 5»)${NOTICE_TAIL}`],
    ['sub_notice', 'sub_notice'],
    ['no_servers', 'В ключе нет серверов, которые поддерживает приложение.'],
    ['sub_not_found', 'Сервер не принял ключ: он удалён, перевыпущен или клиент не разрешён.'],
    ['sub_unreachable', 'Не удалось загрузить подписку: сервер недоступен. Проверьте интернет.'],
    ['sub_http_503', 'Сервер подписки ответил ошибкой (503).'],
    ['bad_sub_json', 'Не удалось прочитать подписку: неизвестный формат.'],
    ['bad_sub_format', 'Не удалось прочитать подписку: неизвестный формат.'],
    ['network', 'Нет связи с сервером Korvenal. Проверьте интернет.'],
    [
      'need_admin',
      'Для полного туннеля нужно разрешить запуск от имени администратора. Или включите режим «Прокси» в настройках.',
    ],
    [
      'tun_failed',
      'Не удалось включить полный туннель. Попробуйте режим «Прокси» в настройках и пришлите app.log в поддержку.',
    ],
    ['core_missing', 'Не найдено ядро Xray. Переустановите приложение.'],
    ['cancelled', 'cancelled'],
    ['relaunching', 'relaunching'],
    ['core_exit: boom', 'core_exit: boom'],
    ['Сеть недоступна', 'Сеть недоступна'],
    [undefined, ''],
    [null, ''],
    [42, '42'],
  ])('%j reads %j', (error, message) => {
    expect(errorText(error)).toBe(message);
  });
});

describe('t', () => {
  it.each([
    ['welcome_trial', { days: days(3) }, 'Нет подписки? Войдите — 3 дня бесплатно'],
    ['tg_waiting', {}, 'Ждём подтверждения · '],
    ['tg_waiting', { time: null }, 'Ждём подтверждения · '],
    ['devices_count', { n: 2, max: 5 }, '2 из 5'],
    ['code_sub', { email: '{s}@x.ru' }, 'Отправили шестизначный код на {s}@x.ru. Код действует 10 минут.'],
    ['key_sub', {}, 'Ссылка подписки из личного кабинета korvenal.app или из бота.'],
    ['back', { n: 1 }, 'Назад'],
  ] as const)('%s with %j', (key, values, text) => {
    expect(t(key, values)).toBe(text);
  });

  it('keeps each key in one table only', () => {
    expect(Object.keys(accountTexts).filter((key) => key in uiTexts)).toEqual([]);
  });

  it('has no key whose text is empty or keeps a brace outside a placeholder', () => {
    for (const text of [...Object.values(uiTexts), ...Object.values(accountTexts)]) {
      expect(text.trim()).not.toBe('');
      expect(text.replace(/\{\w+\}/g, '')).not.toMatch(/[{}]/);
    }
  });
});

describe('formats', () => {
  it.each([
    [1, '1 день'],
    [2, '2 дня'],
    [5, '5 дней'],
    [11, '11 дней'],
    [21, '21 день'],
    [22, '22 дня'],
    [0, '0 дней'],
    [1.5, '1.5 дня'],
  ])('days(%d) is %s', (n, text) => expect(days(n)).toBe(text));

  it('picks the plural form the locale does, for whole numbers and fractions', () => {
    const locale = new Intl.PluralRules('ru');
    const numbers = [...Array.from({ length: 1201 }, (_, n) => n), -1, -3, -11, -25, 0.5, 1.5, 2.25, 101.1];
    const mismatches = numbers.filter((n) => russianPlural(n) !== locale.select(n));
    expect(mismatches).toEqual([]);
  });

  it.each([
    [0, '0 Б/с'],
    [1023, '1023 Б/с'],
    [1024, '1,0 КБ/с'],
    [102_400, '100 КБ/с'],
    [150_000, '146 КБ/с'],
    [2_350_000, '2,2 МБ/с'],
    [5 * 1024 ** 4, '5242880 МБ/с'],
  ])('rate(%d) is %s', (bytes, text) => expect(rate(bytes)).toBe(text));

  it.each([
    ['US', 'США'],
    ['DE', 'Германия'],
    ['RU', 'Россия'],
    ['', ''],
    ['auto', 'auto'],
    ['not a code', 'not a code'],
    // Names the lookup table inherits are not entries of it.
    ['constructor', 'constructor'],
    ['__proto__', '__proto__'],
    ['toString', 'toString'],
  ])('country(%j) is %j', (code, name) => expect(country(code)).toBe(name));

  it.each([
    [null, null, '—'],
    [0, 'good', '0 ms'],
    [59, 'good', '59 ms'],
    [60, 'mid', '60 ms'],
    [149, 'mid', '149 ms'],
    [150, 'slow', '150 ms'],
  ])('ping %j is %j and reads %j', (ms, cls, text) => {
    expect(pingClass(ms)).toBe(cls);
    expect(pingText(ms)).toBe(text);
  });

  it.each([
    [rub(1190), `1${NBSP}190`],
    [rub(149), '149'],
    [rub(12.5), '12,5'],
    [price(1190), `1${NBSP}190 ₽`],
    [perMonth(1190, 12), '99 ₽/мес'],
    [perMonth(399, 3), '133 ₽/мес'],
    [devicesCount(3, 5), '3 из 5'],
    [elapsed(0), '00:00:00'],
    [elapsed(3_723_999), '01:02:03'],
    [elapsed(360_000_000), '100:00:00'],
    [countdown(600), '10:00'],
    [countdown(65), '1:05'],
    [countdown(0), '0:00'],
    [date(new Date(2026, 0, 5, 23, 59).getTime()), '5 января'],
    [date(new Date(2026, 4, 21).getTime()), '21 мая'],
  ])('%j is %j', (text, expected) => expect(text).toBe(expected));

  it.each([
    [-2 * 3_600_000, '2 часа назад'],
    [-3 * 86_400_000, '3 дня назад'],
    [-23 * 3_600_000, '23 часа назад'],
    [-24 * 3_600_000, 'вчера'],
    [0, 'в этот час'],
  ])('seen %d ms from now is %s', (offset, text) => {
    const now = Date.UTC(2026, 5, 1);
    expect(seenAgo(now + offset, now)).toBe(text);
  });
});

describe('account messages', () => {
  it.each([
    ['too_soon', 'Код уже отправлен — подождите минуту.'],
    ['too_many', 'Слишком много попыток. Попробуйте позже.'],
    ['bad_email', 'Проверьте адрес почты.'],
    [undefined, 'Не удалось отправить код. Попробуйте ещё раз.'],
    ['expired', 'Не удалось отправить код. Попробуйте ещё раз.'],
    ['constructor', 'Не удалось отправить код. Попробуйте ещё раз.'],
  ])('starting an e-mail log-in refused with %j reads %j', (code, text) => {
    expect(emailStartMessage(code)).toBe(text);
  });

  it.each([
    ['expired', 'Код истёк. Запросите новый.'],
    ['too_many', 'Слишком много попыток. Запросите новый код.'],
    ['wrong', 'Неверный код. Проверьте письмо или запросите новый.'],
    [null, 'Неверный код. Проверьте письмо или запросите новый.'],
    ['hasOwnProperty', 'Неверный код. Проверьте письмо или запросите новый.'],
  ])('a code refused with %j reads %j', (code, text) => {
    expect(emailVerifyMessage(code)).toBe(text);
  });
});
