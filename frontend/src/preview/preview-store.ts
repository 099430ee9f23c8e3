import { signal } from '@preact/signals';

import { AppStore, type Backend, type Settings, type Unlisten, type User } from '../store';
import { country, t } from '../texts';

// Outside the shell the store answers from sample data; nothing reaches a back end.

export type PreviewSubChoice = 'active' | 'trial' | 'ending';

export const previewSteps = { connect: 1_600, disconnect: 600, move: 900, telegram: 5_000, rates: 1_000 };

const samplePings: [string, number][] = [
  ['RU', 9],
  ['DE', 41],
  ['NL', 44],
  ['EE', 29],
  ['PL', 38],
  ['SE', 47],
  ['FR', 52],
  ['KZ', 63],
  ['US', 131],
  ['JP', 214],
];

const sampleTariffs = [
  [1, 1, 149],
  [2, 2, 279],
  [3, 3, 399],
  [4, 4, 499],
  [5, 5, 599],
  [6, 6, 699],
  [7, 12, 1190],
].map(([id, months, price]) => ({ id, months, price }));

const sampleUser: User = { via: 'telegram', name: '@korvenal_preview' };

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const expiryDays: Record<PreviewSubChoice, number> = { active: 24, trial: 3, ending: 2 };

const keyPrefixes = ['http://', 'https://', 'vless://', 'trojan://', 'ss://', 'hy2://', 'hysteria2://', 'korvenal://'];

// Whether a typed text looks like a subscription key: a known scheme and something after it.
export function looksLikeKey(text: string): boolean {
  const trimmed = text.trim();
  const lower = trimmed.toLowerCase();
  const prefix = keyPrefixes.find((p) => lower.startsWith(p));
  return prefix !== undefined && /\S/.test(trimmed.slice(prefix.length));
}

const never = () => new Promise<never>(() => {});

// Every command of the preview's back end is a call that never answers.
const silentBackend = new Proxy({} as Backend, { get: () => never });

// The simulated connection, one step at a time.
class Steps {
  private handle: ReturnType<typeof setTimeout> | undefined;

  after(ms: number, run: () => void): void {
    this.cancel();
    this.handle = setTimeout(run, ms);
  }

  cancel(): void {
    clearTimeout(this.handle);
    this.handle = undefined;
  }
}

export class PreviewStore extends AppStore {
  readonly subChoice = signal<PreviewSubChoice>('active');
  private readonly loadedAt = Date.now();
  private readonly steps = new Steps();

  constructor() {
    super(silentBackend);
    this.ready.value = true;
    this.locationList.value = samplePings.map(([code, ping]) => ({
      id: code,
      code,
      name: country(code),
      ping,
      balanced: false,
    }));
    this.tariffs.value = sampleTariffs;
    this.devices.value = [
      { hwid: 'preview-pc', model: 'Windows PC', os: 'windows', seen: this.loadedAt, seenText: '', current: true },
      { hwid: 'preview-iphone', model: 'iPhone', os: 'ios', seen: this.loadedAt - 2 * HOUR, seenText: '', current: false },
      { hwid: 'preview-pixel', model: 'Pixel', os: 'android', seen: this.loadedAt - 3 * DAY, seenText: '', current: false },
    ];
    this.user.value = sampleUser;
    // The sample user holds a key and a kept session, and the service's device list is known.
    this.keyStored.value = true;
    this.signedIn.value = true;
    this.devicesKnown.value = true;
    this.update.value = { version: '0.7.0', progress: null };
    this.chooseSub('active');
    this.followTraffic();
  }

  override dispose(): void {
    super.dispose();
    this.steps.cancel();
  }

  chooseSub(choice: PreviewSubChoice): void {
    this.subChoice.value = choice;
    this.sub.value = {
      state: choice,
      expiresAt: this.loadedAt + expiryDays[choice] * DAY,
      devicesUsed: this.devices.peek().length,
      devicesLimit: 5,
    };
  }

  override connect(): void {
    const issue = this.issue.peek();
    if (this.conn.peek() !== 'off' || (issue !== null && issue !== 'server')) return;
    this.conn.value = 'connecting';
    this.steps.after(previewSteps.connect, () => {
      if (this.issue.peek() === 'server') {
        this.conn.value = 'off';
        return;
      }
      this.conn.value = 'on';
      this.connectedAt.value = Date.now();
    });
  }

  override disconnect(then: () => void = () => {}): void {
    this.steps.cancel();
    if (this.conn.peek() === 'off') return;
    this.conn.value = 'disconnecting';
    this.steps.after(previewSteps.disconnect, () => {
      this.conn.value = 'off';
      this.connectedAt.value = null;
      then();
    });
  }

  protected override moveTo(): void {
    this.conn.value = 'connecting';
    this.steps.after(previewSteps.move, () => (this.conn.value = 'on'));
  }

  override async addKey(input: string): Promise<string | null> {
    if (!looksLikeKey(input)) return t('key_err');
    this.source.value = 'key';
    this.sub.value = { ...this.sub.peek(), state: 'active' };
    if (this.issue.peek() === 'revoked') this.setIssue(null);
    this.go('home');
    return null;
  }

  override async startTg(): Promise<void> {
    this.poll.start(previewSteps.telegram, async () => {
      this.signIn(sampleUser);
      return false;
    });
  }

  override async startEmail(address: string): Promise<string | null> {
    this.email.value = address.trim();
    this.go('emailCode');
    return null;
  }

  override async verifyEmail(code: string): Promise<string | null> {
    if (code === '000000') return t('code_err');
    this.signIn({ via: 'email', name: this.email.peek() || 'you@example.com' });
    return null;
  }

  override resendEmail(): void {}

  override async startTrial(): Promise<string | null> {
    this.sub.value = { ...this.sub.peek(), state: 'trial' };
    this.go('home');
    return null;
  }

  override async pay(): Promise<string | null> {
    this.sub.value = { ...this.sub.peek(), state: 'active' };
    if (this.issue.peek() === 'expired') this.setIssue(null);
    this.go('home');
    return null;
  }

  override async removeDevice(hwid: string): Promise<void> {
    this.devices.value = this.devices.peek().filter((device) => device.hwid !== hwid);
    if (this.issue.peek() === 'devices') this.setIssue(null);
  }

  override async logout(): Promise<void> {
    this.disconnect();
    this.go('welcome');
  }

  private signIn(user: User): void {
    this.user.value = user;
    this.source.value = 'account';
    this.sub.value = { ...this.sub.peek(), state: 'active' };
    this.go('home');
  }

  override async retrySub(): Promise<void> {
    this.setIssue(null);
  }

  override setSettings(change: Partial<Settings>): void {
    const next = { ...this.settings.peek(), ...change };
    if (next.mode === 'proxy') next.killSwitch = false;
    this.settings.value = next;
  }

  override installUpdate(): void {}

  override open(url: string): void {
    window.open(url, '_blank', 'noopener');
  }

  override minimize(): void {}

  override hide(): void {}

  // Rates wander around a plausible figure while "connected".
  protected override sampleTraffic(): Unlisten {
    this.rates.set(2_350_000, 260_000);
    const wander = () => 0.7 + Math.random() * 0.6;
    const handle = setInterval(() => {
      this.rates.set(
        Math.max(60_000, this.rates.down * wander()),
        Math.max(9_000, this.rates.up * wander()),
      );
    }, previewSteps.rates);
    return () => clearInterval(handle);
  }
}

