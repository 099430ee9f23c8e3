import { ownEntry } from './own-entry';
import { uiTexts } from './ui-texts';

// The service's refusal codes of the account calls, as the screens show them.
const emailStart: Record<string, string> = {
  too_soon: 'Код уже отправлен — подождите минуту.',
  too_many: 'Слишком много попыток. Попробуйте позже.',
  bad_email: 'Проверьте адрес почты.',
};

const emailVerify: Record<string, string> = {
  expired: 'Код истёк. Запросите новый.',
  too_many: 'Слишком много попыток. Запросите новый код.',
};

export function emailStartMessage(code: unknown): string {
  return ownEntry(emailStart, String(code)) ?? 'Не удалось отправить код. Попробуйте ещё раз.';
}

export function emailVerifyMessage(code: unknown): string {
  return ownEntry(emailVerify, String(code)) ?? uiTexts.code_err;
}

export const payFailed = 'Не удалось создать платёж. Попробуйте другой способ.';
export const tgStartRefused = 'Не удалось начать вход через Telegram. Попробуйте ещё раз.';
export const trialUnavailable = 'Пробный период сейчас недоступен. Напишите в поддержку.';

// The payment methods the renew screen offers, with their labels.
export const payMethods = [
  { id: 'sbp', label: uiTexts.m_sbp },
  { id: 'card', label: uiTexts.m_card },
  { id: 'crypto', label: uiTexts.m_crypto },
] as const;

export type PayMethod = (typeof payMethods)[number]['id'];
