import { computed, effect, signal } from '@preact/signals';

import {
  country,
  date,
  days,
  emailStartMessage,
  emailVerifyMessage,
  errorText,
  payFailed,
  type PayMethod,
  rub,
  t,
  tgStartRefused,
  trialUnavailable,
} from '../texts';
import {
  accountStatusOf,
  accountSubOf,
  detailCode,
  devicesOf,
  invoiceOf,
  keyTextOf,
  statusOf,
  tariffsOf,
  telegramStartOf,
  trialDaysOf,
  userOf,
} from './account';
import type { Device, Tariff, User } from './account';
import type { Backend, Unlisten } from './backend';
import { clearPendingEmail, savePendingEmail, takeFreshPendingEmail } from './pending-email';
import { RateStore } from './rate-store';
import {
  expiresAtOf,
  followedLocation,
  hasExpired,
  type LocationItem,
  locationItems,
  noSubscription,
  resolveLocation,
  subStateOf,
  type SubView,
  withPings,
} from './subscription';
import { Poll } from './timers';
import { pollTraffic } from './traffic';
import {
  type ApiAnswer,
  type CoreState,
  defaultSettings,
  type EventName,
  type EventPayloads,
  type ExitIp,
  type Settings,
  type StateView,
  type SubInfo,
  type UpdateProgress,
} from './types';

export type Screen =
  | 'welcome'
  | 'addKey'
  | 'login'
  | 'tgWait'
  | 'email'
  | 'emailCode'
  | 'noSub'
  | 'home'
  | 'locations'
  | 'account'
  | 'renew'
  | 'devices'
  | 'settings'
  | 'apps';
export type Conn = 'off' | 'connecting' | 'on' | 'disconnecting';
export type IssueKind = 'offline' | 'expired' | 'devices' | 'revoked' | 'server' | 'core';
export type Source = 'key' | 'account';

// `progress` is null while no install runs; `unknownTotal` marks progress whose size is unknown.
export interface UpdateOffer {
  version: string;
  progress: number | null;
  error?: string;
  unknownTotal?: boolean;
}

export type AccountState = 'signed_out' | { status: string; keys: unknown };
// The last read of the account: under way, without an answer, or answered.
export type AccountRead = 'idle' | 'reading' | 'failed' | 'done';
// What the user should know about the account's session: it is gone, or it ends with this run.
export type AccountNotice = 'signedOut' | 'notStored';

export const timings = {
  firstUpdateCheck: 8_000,
  updateCheckEvery: 21_600_000,
  connectOnLaunch: 400,
  trafficEvery: 1_000,
  telegramPollEvery: 6_500,
  paymentPollEvery: 5_000,
  paymentWait: 1_800_000,
};

export const degradedText =
  'Нет связи с сервером. Проверьте интернет или выберите другую локацию — мы пробуем снова.';
export const lostText = 'Соединение с VPN оборвалось. Подключитесь снова.';

const blockingKinds: ReadonlySet<IssueKind> = new Set(['offline', 'expired', 'devices', 'revoked']);
// The screens of a log-in under way; leaving the log-in returns past them.
const loginFlow: ReadonlySet<Screen> = new Set(['login', 'tgWait', 'email', 'emailCode']);
const ignore = () => {};
const startsWith = (error: unknown, prefix: string) => String(error).startsWith(prefix);

// The page's whole state and its one road to the back end. Signals double as the mirrors that
// long-lived handlers read: `peek()` always gives the current value.
export class AppStore {
  readonly ready = signal(false);
  // The first state call failed: only the window's frame is drawn.
  readonly stateFailed = signal(false);
  readonly screen = signal<Screen>('welcome');
  readonly source = signal<Source>('key');
  readonly user = signal<User>({ via: 'email', name: 'Korvenal' });
  readonly sub = signal<SubView>(noSubscription);
  readonly trialDays = signal(3);
  readonly tariffs = signal<Tariff[]>([]);
  readonly devices = signal<Device[]>([]);
  readonly email = signal('');
  readonly hwid = signal('');
  readonly version = signal('0.1.0');
  readonly tgLink = signal<string | null>(null);
  readonly payWaiting = signal(false);
  readonly conn = signal<Conn>('off');
  readonly connectedAt = signal<number | null>(null);
  readonly connectedServer = signal<string | null>(null);
  readonly exitIp = signal<ExitIp | null>(null);
  readonly update = signal<UpdateOffer | null>(null);
  readonly location = signal('auto');
  readonly locationList = signal<LocationItem[]>([]);
  readonly settings = signal<Settings>(defaultSettings);
  readonly issue = signal<IssueKind | null>(null);
  readonly issueText = signal<string | null>(null);
  // A subscription is stored, so the window's main screens are open to the user.
  readonly keyStored = signal(false);
  readonly signedIn = signal(false);
  // False while the session held could not be kept in the system's credential store.
  readonly sessionStored = signal(true);
  readonly accountRead = signal<AccountRead>('idle');
  // The device list has been read from the service; until then its count is the account's.
  readonly devicesKnown = signal(false);
  // Why the Telegram log-in could not start, for the waiting screen.
  readonly tgError = signal<string | null>(null);

  readonly subState = computed(() => this.sub.value.state);
  readonly locations = computed(() => this.locationList.value.filter((item) => !item.balanced));
  readonly blocking = computed(() => this.issue.value !== null && blockingKinds.has(this.issue.value));
  readonly resolved = computed(() =>
    resolveLocation({
      items: this.locationList.value,
      location: this.location.value,
      connectedServer: this.connectedServer.value,
      on: this.conn.value === 'on',
    }),
  );
  readonly resolvedId = computed(() => this.resolved.value.id);
  readonly resolvedName = computed(() => this.resolved.value.name);
  readonly resolvedCode = computed(() => this.resolved.value.code);
  readonly resolvedPing = computed(() => this.resolved.value.ping);
  readonly deviceCount = computed(() =>
    this.devicesKnown.value ? this.devices.value.length : this.sub.value.devicesUsed,
  );
  readonly accountNotice = computed<AccountNotice | null>(() => {
    if (this.source.value !== 'account' || !this.keyStored.value) return null;
    if (!this.signedIn.value) return 'signedOut';
    return this.sessionStored.value ? null : 'notStored';
  });

  readonly rates = new RateStore();
  // The one timer handle of the Telegram and payment polls.
  readonly poll = new Poll();

  readonly t = t;
  readonly country = country;
  readonly date = date;
  readonly days = days;
  readonly rub = rub;

  protected disposed = false;
  private readonly cleanups: Unlisten[] = [];
  // The latest connect or disconnect of the page; only its outcome is applied.
  private attempt = 0;
  private inFlight = 0;
  // Where the log-in's back button returns to.
  private loginFrom: Screen = 'welcome';

  constructor(readonly backend: Backend) {}

  // Start-up: listeners go up before the state answers, so no event after it is missed.
  start(): void {
    this.listen('update-progress', (progress) => this.onUpdateProgress(progress));
    this.scheduleUpdateChecks();
    const state = this.backend.state();
    this.listen('exit-ip', (exitIp) => (this.exitIp.value = exitIp));
    this.listen('core-state', (payload) => this.onCoreState(payload));
    this.listen('deep-link', (link) => this.handleLink(link));
    this.listen('tray-toggle', () => this.onTrayToggle());
    this.listen('conn', (connected) => this.onConn(connected));
    this.rates.set(0, 0);
    this.followTraffic();
    state.then(
      (view) => this.disposed || this.applyState(view),
      () => this.disposed || (this.stateFailed.value = true),
    );
  }

  dispose(): void {
    this.disposed = true;
    this.poll.stop();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }

  go(screen: Screen): void {
    if (screen !== 'tgWait') this.poll.stop();
    const from = this.screen.peek();
    if (screen === 'login' && !loginFlow.has(from)) this.loginFrom = from;
    this.screen.value = screen;
  }

  // Back from the log-in: to the screen it was opened from.
  leaveLogin(): void {
    this.go(this.loginFrom);
  }

  connect(): void {
    if (this.conn.peek() !== 'off' || this.connectRefused()) return;
    if (this.issue.peek() === 'server') this.setIssue(null);
    this.conn.value = 'connecting';
    this.track(
      this.backend.connect(this.location.peek()),
      (answer) => {
        this.conn.value = 'on';
        this.connectedServer.value = answer.serverId;
        this.exitIp.value = null;
        this.connectedAt.value = Date.now();
      },
      (error) => {
        if (error === 'relaunching') return; // the program restarts elevated
        this.goOff();
        this.setIssue(startsWith(error, 'core_missing') ? 'core' : 'server', errorText(error));
      },
    );
  }

  // Already on its way off, a second disconnect would only supersede the first.
  disconnect(then: () => void = ignore): void {
    if (this.conn.peek() === 'off' || this.conn.peek() === 'disconnecting') return;
    this.conn.value = 'disconnecting';
    const settled = () => {
      this.goOff();
      then();
    };
    this.track(this.backend.disconnect(), settled, settled);
  }

  setLocation(location: string): void {
    this.location.value = location;
    this.backend.setLocation(location).catch(ignore);
    if (this.issue.peek() === 'server') this.setIssue(null);
    if (this.conn.peek() === 'on') this.moveTo(location);
  }

  setIssue(kind: IssueKind | null, text: string | null = null): void {
    this.issue.value = kind;
    this.issueText.value = text;
    if (kind !== null && blockingKinds.has(kind) && this.conn.peek() !== 'off') this.disconnect();
  }

  async addKey(input: string): Promise<string | null> {
    let sub: SubInfo;
    try {
      sub = await this.backend.addKey(input, 'key');
    } catch (error) {
      return errorText(error);
    }
    this.takeKey(sub);
    return null;
  }

  removeKey(): void {
    this.disconnect();
    this.backend.removeKey().catch(ignore);
    this.keyStored.value = false;
    this.location.value = 'auto'; // as the back end leaves it
    this.go('welcome');
  }

  async retrySub(): Promise<void> {
    const source = this.source.peek();
    this.setIssue(null);
    if (source === 'account') return this.finishSignIn().catch(ignore);
    try {
      this.applySubscription(await this.backend.refreshSub(), source);
    } catch (error) {
      if (startsWith(error, 'no_key')) this.go('addKey');
      else this.subError(error);
    }
  }

  setSettings(change: Partial<Settings>): void {
    const old = this.settings.peek();
    const next = { ...old, ...change };
    if (next.mode === 'proxy') next.killSwitch = false;
    this.settings.value = next;
    const reconnect = needsReconnect(old, next, change);
    this.backend.setSettings(next).then(() => {
      if (reconnect && this.conn.peek() === 'on') this.disconnect(() => this.connect());
    }, ignore);
  }

  installUpdate(): void {
    const offer = this.update.peek();
    if (!offer) return;
    this.update.value = { version: offer.version, progress: 0 };
    this.backend.installUpdate().catch((error) => {
      const current = this.update.peek();
      if (current) this.update.value = { version: current.version, progress: null, error: String(error) };
    });
  }

  open(url: string): void {
    this.backend.open(url).catch(ignore);
  }

  minimize(): void {
    this.backend.minimize().catch(ignore);
  }

  hide(): void {
    this.backend.hide().catch(ignore);
  }

  // Telegram log-in: the bot's link opens in the browser, and the poll waits for the confirmation.
  async startTg(): Promise<void> {
    const current = this.poll.begin();
    this.tgLink.value = null;
    this.tgError.value = null;
    const answer = await this.call('POST', '/auth/tg/start');
    if (!current()) return;
    const { link, token, ttl } = telegramStartOf(answer?.data);
    if (answer?.status !== 200 || !link) {
      this.tgError.value = answer ? tgStartRefused : errorText('network');
      return;
    }
    this.tgLink.value = link;
    this.open(link);
    const deadline = Date.now() + ttl * 1000;
    this.poll.every(current, timings.telegramPollEvery, async () => {
      if (Date.now() > deadline) return this.endPoll('login');
      const reply = await this.call('POST', '/auth/tg/poll', { token });
      if (!current()) return false;
      const status = statusOf(reply?.data);
      if (reply?.status === 200 && status === 'ok') return this.confirmed();
      return status === 'expired' ? this.endPoll('login') : true;
    });
  }

  cancelTg(): void {
    this.poll.stop();
    this.go('login');
  }

  reopenTg(): void {
    const link = this.tgLink.peek();
    if (link) this.open(link);
  }

  async startEmail(address: string): Promise<string | null> {
    const email = address.trim();
    this.email.value = email;
    const answer = await this.call('POST', '/auth/email/start', { email });
    if (!answer) return errorText('network');
    if (answer.status !== 200) return emailStartMessage(detailCode(answer.data));
    savePendingEmail(email, Date.now());
    this.go('emailCode');
    return null;
  }

  async verifyEmail(code: string): Promise<string | null> {
    const answer = await this.call('POST', '/auth/email/verify', { email: this.email.peek(), code });
    if (!answer) return errorText('network');
    if (answer.status !== 200) return emailVerifyMessage(detailCode(answer.data));
    clearPendingEmail();
    return this.finishSignInReported();
  }

  resendEmail(): void {
    void this.call('POST', '/auth/email/start', { email: this.email.peek() });
  }

  async startTrial(): Promise<string | null> {
    const answer = await this.call('POST', '/trial');
    if (answer?.status !== 200) return trialUnavailable;
    return this.finishSignInReported();
  }

  // Opens the payment page and waits up to 30 minutes for the service to report it paid.
  async pay(tariffId: number, method: PayMethod): Promise<string | null> {
    const answer = await this.call('POST', '/pay', { kind: 'tariff', tariff_id: tariffId, method });
    const invoice = invoiceOf(answer?.data);
    if (answer?.status !== 200 || !invoice.url) return payFailed;
    this.open(invoice.url);
    this.payWaiting.value = true;
    const deadline = Date.now() + timings.paymentWait;
    this.poll.start(timings.paymentPollEvery, async (current) => {
      const reply = await this.call('GET', `/payment/${encodeURIComponent(invoice.id)}`);
      if (!current()) return false;
      if (statusOf(reply?.data) === 'paid') return this.paid();
      if (Date.now() < deadline) return true;
      this.payWaiting.value = false;
      return false;
    });
    return null;
  }

  async logout(): Promise<void> {
    this.disconnect();
    await this.backend.logout().catch(ignore);
    // The back end removes an account's key with its session.
    if (this.source.peek() === 'account') this.keyStored.value = false;
    this.go('welcome');
  }

  async removeDevice(hwid: string): Promise<void> {
    const answer = await this.call('POST', '/devices/delete', { hwid });
    if (answer?.status === 200) await this.refreshAccount().catch(ignore);
    if (this.issue.peek() === 'devices') await this.retrySub();
  }

  // The account as the service shows it; fails when one of the three reads has no answer.
  async refreshAccount(): Promise<AccountState> {
    this.accountRead.value = 'reading';
    const answers = Promise.all(['/me', '/keys', '/shop'].map((path) => this.backend.api('GET', path)));
    const [me, keys, shop] = await answers.catch((error: unknown) => {
      this.accountRead.value = 'failed';
      throw error;
    });
    this.accountRead.value = 'done';
    this.signedIn.value = me.status !== 401;
    if (me.status === 401) return 'signed_out';
    this.user.value = userOf(me.data);
    this.trialDays.value = trialDaysOf(me.data);
    this.sub.value = accountSubOf(me.data, Date.now());
    const tariffs = tariffsOf(shop.data);
    if (tariffs) this.tariffs.value = tariffs;
    const devices = devicesOf(keys.data, this.hwid.peek());
    if (devices) {
      this.devices.value = devices;
      this.devicesKnown.value = true;
    }
    return { status: accountStatusOf(me.data), keys: keys.data };
  }

  // After a log-in, a trial or a payment: the account's key becomes this device's key.
  async finishSignIn(): Promise<void> {
    const account = await this.refreshAccount();
    if (account === 'signed_out') return this.go('login');
    this.readSession();
    const key = keyTextOf(account.keys);
    this.source.value = 'account';
    if (key === null) return this.go('noSub');
    try {
      this.useKey(await this.backend.addKey(key, 'account'), 'account');
    } catch (error) {
      this.subError(error);
    }
    this.go('home');
  }

  subError(error: unknown): void {
    this.setIssue(startsWith(error, 'sub_notice') ? 'devices' : 'revoked', errorText(error));
  }

  applySubscription(sub: SubInfo, source: Source): void {
    const items = locationItems(sub);
    this.locationList.value = items;
    if (hasExpired(sub, Date.now())) this.setIssue('expired');
    else if (this.issue.peek() === 'expired') this.setIssue(null);
    if (source === 'key') {
      const expiresAt = expiresAtOf(sub);
      const state = subStateOf('active', expiresAt, Date.now());
      this.sub.value = { state, expiresAt, devicesUsed: 0, devicesLimit: 5 };
    }
    if (items.length === 0) return;
    this.backend.ping().then((pings) => {
      // A newer list asks for its own pings.
      if (this.locationList.peek() === items) this.locationList.value = withPings(items, pings);
    }, ignore);
  }

  // A service call; null when it had no answer (a network failure or a refused path).
  private call(method: 'GET' | 'POST', path: string, body?: Record<string, unknown>): Promise<ApiAnswer | null> {
    return this.backend.api(method, path, body).catch(() => null);
  }

  // The sign-in finished, or a message when the account could not be read.
  private async finishSignInReported(): Promise<string | null> {
    try {
      await this.finishSignIn();
      return null;
    } catch {
      return errorText('network');
    }
  }

  private async confirmed(): Promise<false> {
    await this.finishSignIn().catch(ignore);
    return false;
  }

  private endPoll(screen: Screen): false {
    this.go(screen);
    return false;
  }

  private async paid(): Promise<false> {
    this.payWaiting.value = false;
    await this.finishSignIn().catch(ignore);
    if (this.issue.peek() === 'expired') this.setIssue(null);
    return false;
  }

  protected handleLink(link: string): void {
    this.backend.addKey(link, 'key').then(
      (sub) => this.takeKey(sub),
      (error) => this.subError(error),
    );
  }

  // Reads the account in the background; how it went shows in `accountRead` and `signedIn`.
  readAccount(): void {
    this.refreshAccount().catch(ignore);
  }

  // A location change while connected: the clock and the exit address carry on.
  protected moveTo(location: string): void {
    this.conn.value = 'connecting';
    this.track(
      this.backend.connect(location),
      (answer) => {
        this.conn.value = 'on';
        this.connectedServer.value = answer.serverId;
      },
      (error) => {
        this.goOff();
        this.setIssue('server', errorText(error));
      },
    );
  }

  // Traffic rates: sampled every second while connected and visible, else 0 and 0.
  protected sampleTraffic(): Unlisten {
    return pollTraffic(() => this.backend.traffic(), this.rates, timings.trafficEvery);
  }

  protected later(ms: number, run: () => void): void {
    const handle = setTimeout(run, ms);
    this.cleanups.push(() => clearTimeout(handle));
  }

  private applyState(view: StateView): void {
    const { profile } = view;
    this.version.value = view.version;
    this.hwid.value = profile.hwid;
    this.settings.value = { ...defaultSettings, ...profile.settings };
    this.location.value = profile.location || 'auto';
    const source: Source = profile.source === 'account' ? 'account' : 'key';
    this.source.value = source;
    this.applySession(view);
    // A live connection first, so that an expired subscription below disconnects it.
    if (view.connected) {
      this.conn.value = 'on';
      this.connectedAt.value = view.connected.started;
      this.connectedServer.value = view.connected.serverId;
    }
    if (profile.sub) {
      this.keyStored.value = true;
      this.applySubscription(profile.sub, source);
      this.screen.value = 'home';
      clearPendingEmail();
    } else {
      this.resumePendingEmail();
    }
    if (!view.coreFound) this.setIssue('core', errorText('core_missing'));
    if (view.pendingLink !== null) this.handleLink(view.pendingLink);
    const wantsConnect = view.pendingConnect || profile.settings.connectOnLaunch === true;
    if (profile.sub && !view.connected && wantsConnect) {
      this.later(timings.connectOnLaunch, () => this.connect());
    }
    if (source === 'account' && view.signedIn) this.readAccount();
    if (profile.sub && profile.key) this.refreshInBackground();
    this.ready.value = true;
  }

  private resumePendingEmail(): void {
    const email = takeFreshPendingEmail(Date.now());
    if (email === null) return;
    this.email.value = email;
    this.screen.value = 'emailCode';
  }

  private refreshInBackground(): void {
    this.backend.refreshSub().then(
      (sub) => this.applySubscription(sub, this.source.peek()),
      (error) => startsWith(error, 'sub_notice') && this.subError(error),
    );
  }

  private applySession(view: StateView): void {
    this.signedIn.value = view.signedIn;
    this.applySessionStored(view);
  }

  private applySessionStored(view: StateView): void {
    this.sessionStored.value = view.sessionStored !== false;
  }

  // Whether the session of a sign-in of this run could be kept; a failed read leaves what was known.
  private readSession(): void {
    this.backend.state().then((view) => this.disposed || this.applySessionStored(view), ignore);
  }

  private takeKey(sub: SubInfo): void {
    this.source.value = 'key';
    this.useKey(sub, 'key');
    this.go('home');
  }

  // A key the back end took: it is stored, and the issues about the old key no longer hold.
  private useKey(sub: SubInfo, source: Source): void {
    this.keyStored.value = true;
    const issue = this.issue.peek();
    if (issue === 'revoked' || issue === 'devices') this.setIssue(null);
    this.location.value = followedLocation(this.location.peek(), sub);
    this.applySubscription(sub, source);
  }

  // A connect does nothing while an issue other than a server's is set.
  private connectRefused(): boolean {
    const issue = this.issue.peek();
    return issue !== null && issue !== 'server';
  }

  // The tray connects from anywhere; when the connect cannot start, home shows the reason.
  private onTrayToggle(): void {
    if (this.conn.peek() !== 'off') return this.disconnect();
    if (this.connectRefused() && this.keyStored.peek()) this.go('home');
    this.connect();
  }

  // Not connected: no session runs.
  private goOff(): void {
    this.conn.value = 'off';
    this.connectedAt.value = null;
  }

  private listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): void {
    this.backend
      .on(event, (payload) => this.disposed || handler(payload))
      .then((unlisten) => (this.disposed ? unlisten() : this.cleanups.push(unlisten)), ignore);
  }

  private scheduleUpdateChecks(): void {
    const check = () =>
      this.backend.checkUpdate().then((answer) => {
        if (!answer || this.disposed || (this.update.peek()?.progress ?? null) !== null) return;
        this.update.value = { version: answer.version, progress: null };
      }, ignore);
    this.later(timings.firstUpdateCheck, check);
    const every = setInterval(check, timings.updateCheckEvery);
    this.cleanups.push(() => clearInterval(every));
  }

  private onUpdateProgress({ got, total }: UpdateProgress): void {
    const offer = this.update.peek();
    if (!offer) return;
    if (typeof total !== 'number') {
      this.update.value = { ...offer, progress: offer.progress ?? 0, unknownTotal: true };
      return;
    }
    const progress = total === 0 ? 0 : Math.min(99, Math.round((got * 100) / total));
    this.update.value = { ...offer, progress, unknownTotal: false };
  }

  private onCoreState({ state, serverId }: CoreState): void {
    const conn = this.conn.peek();
    if (state === 'reconnecting') {
      if (conn === 'on') this.conn.value = 'connecting';
    } else if (state === 'lost') {
      this.goOff();
      this.setIssue('server', lostText);
    } else if (conn !== 'disconnecting') {
      // A late report of the core being up must not undo the user's disconnect.
      this.conn.value = 'on';
      if (serverId) this.connectedServer.value = serverId;
      this.exitIp.value = null;
      if (state === 'degraded') this.setIssue('server', degradedText);
      else if (this.issue.peek() === 'server') this.setIssue(null);
    }
  }

  // The back end ended the connection on its own (a failed reconnect, a quit from elsewhere).
  private onConn(connected: boolean): void {
    if (connected || this.inFlight > 0 || this.conn.peek() === 'off') return;
    this.goOff();
  }

  protected followTraffic(): void {
    let stop: Unlisten | null = null;
    const dispose = effect(() => {
      if (this.conn.value === 'on') {
        stop ??= this.sampleTraffic();
        return;
      }
      stop?.();
      stop = null;
      this.rates.set(0, 0);
    });
    this.cleanups.push(dispose, () => stop?.());
  }

  // Runs one connect or disconnect; a later one supersedes it, and its outcome is then dropped.
  private track<T>(call: Promise<T>, done: (value: T) => void, failed: (error: unknown) => void): void {
    const token = ++this.attempt;
    this.inFlight += 1;
    const settle = (apply: () => void) => {
      this.inFlight -= 1;
      if (!this.disposed && token === this.attempt) apply();
    };
    call.then(
      (value) => settle(() => done(value)),
      (error) => settle(() => failed(error)),
    );
  }
}

function needsReconnect(old: Settings, next: Settings, change: Partial<Settings>): boolean {
  if (change.mode !== undefined && change.mode !== old.mode) return true;
  if (change.killSwitch !== undefined && change.killSwitch !== old.killSwitch && next.mode === 'tun') {
    return true;
  }
  return change.directApps !== undefined && change.directApps.join(',') !== old.directApps.join(',');
}

export function createAppStore(backend: Backend): AppStore {
  const store = new AppStore(backend);
  store.start();
  return store;
}
