// The page's state, its road to the back end, and its timers.
export {
  AppStore,
  createAppStore,
  timings,
  degradedText,
  lostText,
  type AccountNotice,
  type AccountRead,
  type AccountState,
  type Conn,
  type IssueKind,
  type Screen,
  type Source,
  type UpdateOffer,
} from './app-store';
export { createBackend, type Backend, type Unlisten } from './backend';
export { StoreProvider, useStore } from './context';
export { RateStore } from './rate-store';
export { PENDING_EMAIL_KEY, PENDING_EMAIL_LIFETIME, clearPendingEmail, savePendingEmail } from './pending-email';
export { Flash, Poll, secondsLeft, useClock } from './timers';
export {
  noSubscription,
  resolveLocation,
  subStateOf,
  type LocationItem,
  type SubState,
  type SubView,
} from './subscription';
export { osOfPlatform, type Device, type DeviceOs, type Tariff, type User } from './account';
export * from './types';
