import { loginBot, siteName } from './identity';

const NOTICE = 'sub_notice:';
const HTTP_STATUS = 'sub_http_';

type Rule = [prefix: string, message: (text: string) => string];

// Checked in this order; the first prefix that matches gives the message.
const rules: Rule[] = [
  ['bad_key', () => 'Это не похоже на ключ. Скопируйте ссылку подписки целиком.'],
  [NOTICE, noticeMessage],
  ['no_servers', () => 'В ключе нет серверов, которые поддерживает приложение.'],
  ['sub_not_found', () => 'Сервер не принял ключ: он удалён, перевыпущен или клиент не разрешён.'],
  ['sub_unreachable', () => 'Не удалось загрузить подписку: сервер недоступен. Проверьте интернет.'],
  [HTTP_STATUS, (text) => `Сервер подписки ответил ошибкой (${text.slice(HTTP_STATUS.length)}).`],
  ['bad_sub', () => 'Не удалось прочитать подписку: неизвестный формат.'],
  ['network', () => 'Нет связи с сервером Korvenal. Проверьте интернет.'],
  [
    'need_admin',
    () =>
      'Для полного туннеля нужно разрешить запуск от имени администратора. Или включите режим «Прокси» в настройках.',
  ],
  [
    'tun_failed',
    () =>
      'Не удалось включить полный туннель. Попробуйте режим «Прокси» в настройках и пришлите app.log в поддержку.',
  ],
  ['core_missing', () => 'Не найдено ядро Xray. Переустановите приложение.'],
];

function noticeMessage(text: string): string {
  const notice = text.length > NOTICE.length ? ` («${text.slice(NOTICE.length).trim()}»)` : '';
  return (
    `Подписка не выдала серверы этому устройству${notice}. ` +
    'Обычно это значит, что занято максимальное число устройств: удалите ненужное в разделе ' +
    `«Устройства» в боте ${loginBot} или на ${siteName} и нажмите «Повторить».`
  );
}

// The message shown for a failed command; texts without a known code are shown as they are.
export function errorText(error: unknown): string {
  const text = error === undefined || error === null ? '' : String(error);
  const rule = rules.find(([prefix]) => text.startsWith(prefix));
  return rule ? rule[1](text) : text;
}
