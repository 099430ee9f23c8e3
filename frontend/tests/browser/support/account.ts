// The service's answers for a signed-in account, as the account screens' tests play them.
import type { Reply } from '../../kit/fake-bridge';
import { keyProfile, sampleState, sampleSub } from '../../kit/samples';
import { ok } from './screens';

export const DAY = 86_400_000;
export const HWID = sampleState().profile.hwid;

type Me = { username: string; daysLeft: number; devicesUsed: number };

// "/me" of a Telegram account whose subscription is active for `daysLeft` more days.
export function meAnswer({ username, daysLeft, devicesUsed }: Me): Reply {
  return ok({
    user: { telegram: 42, username, name: 'Анна', emails: ['anna@example.com'] },
    trial: { days: 3 },
    subscription: {
      status: 'active',
      expiry_iso: new Date(Date.now() + daysLeft * DAY).toISOString(),
      devices_used: devicesUsed,
      devices_total: 5,
    },
  });
}

type DeviceEntry = [hwid: string, model: string, platform: string, seen: string];

// "/keys" of an account with one key for all its devices.
export function keysAnswer(devices: DeviceEntry[]): Reply {
  return ok({
    mode: 'single',
    sub_url: 'https://sub.example/account',
    devices: devices.map(([hwid, model, platform, seen]) => ({ hwid, model, platform, seen })),
  });
}

export function shopAnswer(tariffs: [id: number, months: number, price: number][]): Reply {
  return ok({ tariffs: tariffs.map(([id, months, price]) => ({ id, months, price })) });
}

// The start-up of a program signed in with the account's key stored.
export const signedInAnswers: Record<string, Reply> = {
  get_state: { value: sampleState({ signedIn: true }, { ...keyProfile(), source: 'account' }) },
  refresh_sub: { value: sampleSub() },
  add_key: { value: sampleSub() },
};
