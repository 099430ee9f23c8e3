// Texts, error messages and formats of the window.
export { uiTexts, t, type TextKey, type TextValues } from './ui-texts';
export { errorText } from './error-text';
export {
  days,
  rub,
  date,
  country,
  rate,
  pingClass,
  pingText,
  elapsed,
  countdown,
  price,
  perMonth,
  devicesCount,
  seenAgo,
  russianPlural,
  type PingClass,
} from './formats';
export {
  emailStartMessage,
  emailVerifyMessage,
  payFailed,
  tgStartRefused,
  trialUnavailable,
  payMethods,
  type PayMethod,
} from './account-messages';
export * as identity from './identity';
