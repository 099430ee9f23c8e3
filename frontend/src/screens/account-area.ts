// The account and settings screens, fetched together as one chunk after the first paint.
export { Account } from './Account';
export { Apps } from './Apps';
export { Devices } from './Devices';
export { Email } from './Email';
export { EmailCode } from './EmailCode';
export { Login } from './Login';
export { Renew } from './Renew';
export { Settings } from './Settings';
export { TgWait } from './TgWait';
