import type { accountTexts } from './account-texts';
import { siteName } from './identity';

// Every text of the window, in Russian only. Counts of days come in already formatted by `days`.
export const uiTexts = {
  welcome_title: 'Интернет без блокировок.',
  welcome_sub: 'Добавьте ключ подписки или войдите в аккаунт Korvenal — и подключайтесь одной кнопкой.',
  add_key: 'Добавить ключ',
  login: 'Войти в аккаунт Korvenal',
  welcome_trial: 'Нет подписки? Войдите — {days} бесплатно',
  key_title: 'Ключ подписки',
  key_sub: `Ссылка подписки из личного кабинета ${siteName} или из бота.`,
  key_placeholder: 'https://… или vless://…',
  paste: 'Вставить из буфера',
  key_add: 'Добавить',
  key_err: 'Это не похоже на ключ. Скопируйте ссылку подписки целиком — она начинается с https:// или vless://',
  key_tip: 'В личном кабинете и в боте есть кнопка «Добавить в Korvenal» — ключ добавится сам.',
  code_err: 'Неверный код. Проверьте письмо или запросите новый.',
  nosub_title: 'Подписки пока нет',
  nosub_sub: 'Попробуйте Korvenal {days} бесплатно — без карты и автосписаний.',
  nosub_trial: 'Включить пробный период',
  nosub_buy: 'Выбрать тариф',
  back: 'Назад',
  status_off: 'Не защищено',
  status_connecting: 'Подключение…',
  status_on: 'Защищено',
  status_disconnecting: 'Отключение…',
  hint_off: 'Нажмите, чтобы подключиться',
  hint_on: 'Трафик зашифрован · {country}',
  session: 'Сеанс',
  down: 'Загрузка',
  up: 'Отдача',
  location: 'Локация',
  auto: 'Самая быстрая',
  auto_sub: 'Сервер с наименьшим пингом',
  locations_title: 'Локации',
  sub: 'Подписка',
  sub_until: 'до {date}',
  sub_left: 'осталось {n}',
  sub_trial: 'Пробный период',
  sub_active: 'Активна',
  sub_ending: 'Скоро закончится',
  sub_expired: 'Закончилась',
  renew: 'Продлить',
  sub_unknown: 'Срок подписки пока неизвестен',
  nav_home: 'Главная',
  nav_account: 'Аккаунт',
  nav_settings: 'Настройки',
  devices: 'Устройства',
  devices_count: '{n} из {max}',
  remove: 'Отключить',
  logout: 'Выйти из аккаунта',
  per_month: '{p} ₽/мес',
  m_sbp: 'СБП',
  m_card: 'Карта',
  m_crypto: 'Крипта',
  mode: 'Режим подключения',
  no_expiry: 'без срока',
  theme: 'Тема',
  version: 'Версия {v}',
  issue_offline: 'Нет подключения к интернету',
  issue_offline_sub: 'Подключимся автоматически, как только сеть появится.',
  issue_expired: 'Подписка закончилась',
  issue_expired_sub: 'Продлите её — ключ менять не придётся.',
  issue_devices: 'Лимит устройств',
  issue_devices_sub: 'Отключите одно из устройств, чтобы подключить это.',
  issue_revoked: 'Ключ больше не действует',
  issue_revoked_sub: 'Его перевыпустили. Добавьте новую ссылку из кабинета или бота.',
  issue_core: 'Ядро VPN не запустилось',
  issue_core_sub: 'Переустановите приложение или напишите в поддержку.',
  issue_server: 'Сервер не отвечает',
  issue_server_sub: 'Попробуйте другую локацию или «Самую быструю».',
  act_renew: 'Продлить',
  act_devices: 'Устройства',
  act_key: 'Новый ключ',
  act_change: 'Сменить',
  act_login: 'Войти',
  retry: 'Повторить',
  session_lost: 'Вход в аккаунт не сохранился',
  session_lost_sub: 'Ключ работает. Чтобы продлить подписку и видеть устройства, войдите снова.',
  session_unsaved: 'Вход не сохранится после перезапуска',
  session_unsaved_sub: 'Система не дала сохранить его. Ключ работает; после перезапуска просто войдите снова.',
  minimize: 'Свернуть',
  close: 'Скрыть в трей',
  tray_open: 'Открыть Korvenal',
  tray_connect: 'Подключить',
  tray_disconnect: 'Отключить',
  tray_quit: 'Выйти',
} as const;

export type TextKey = keyof typeof uiTexts | keyof typeof accountTexts;
export type TextValues = Record<string, string | number | null | undefined>;

const texts: Partial<Record<TextKey, string>> = { ...uiTexts };

// The account and settings screens bring their texts with their own chunk.
export function addTexts(more: Partial<Record<TextKey, string>>): void {
  Object.assign(texts, more);
}

// A placeholder without a value (missing or null) reads as nothing.
export function t(key: TextKey, values: TextValues = {}): string {
  return (texts[key] ?? key).replace(/\{(\w+)\}/g, (_, name: string) => String(values[name] ?? ''));
}
