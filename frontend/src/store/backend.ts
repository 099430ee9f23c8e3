import { type NativeBridge, windowCommand } from '../bridge';
import type {
  ApiAnswer,
  ConnectResult,
  EventName,
  EventPayloads,
  PingResult,
  RunningApp,
  Settings,
  StateView,
  SubInfo,
  Traffic,
  UpdateInfo,
} from './types';

export type Unlisten = () => void;

// The page's one road to the back end: a method per command; a failure rejects with its error text.
export interface Backend {
  state(): Promise<StateView>;
  setSettings(settings: Settings): Promise<void>;
  setLocation(location: string): Promise<void>;
  addKey(input: string, source: 'key' | 'account'): Promise<SubInfo>;
  refreshSub(): Promise<SubInfo>;
  removeKey(): Promise<void>;
  api(method: 'GET' | 'POST', path: string, body?: Record<string, unknown>): Promise<ApiAnswer>;
  logout(): Promise<void>;
  connect(location: string): Promise<ConnectResult>;
  disconnect(): Promise<void>;
  traffic(): Promise<Traffic>;
  report(): Promise<string>;
  checkUpdate(): Promise<UpdateInfo | null>;
  installUpdate(): Promise<void>;
  runningApps(): Promise<RunningApp[]>;
  ping(): Promise<PingResult[]>;
  open(url: string): Promise<void>;
  minimize(): Promise<void>;
  hide(): Promise<void>;
  on<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Promise<Unlisten>;
}

export function createBackend(bridge: NativeBridge): Backend {
  const call = <T>(command: string, args?: Record<string, unknown>) =>
    args ? bridge.invoke<T>(command, args) : bridge.invoke<T>(command);
  return {
    state: () => call('get_state'),
    setSettings: (settings) => call('set_settings', { settings }),
    setLocation: (location) => call('set_location', { location }),
    addKey: (input, source) => call('add_key', { input, source }),
    refreshSub: () => call('refresh_sub'),
    removeKey: () => call('remove_key'),
    api: (method, path, body) => call('api', body === undefined ? { method, path } : { method, path, body }),
    logout: () => call('logout'),
    connect: (location) => call('connect', { location }),
    disconnect: () => call('disconnect'),
    traffic: () => call('traffic'),
    report: () => call('report'),
    checkUpdate: () => call('check_update'),
    installUpdate: () => call('install_update'),
    runningApps: () => call('running_apps'),
    ping: () => call('ping'),
    open: (url) => call('plugin:opener|open_url', { url }),
    minimize: () => windowCommand(bridge, 'minimize') as Promise<void>,
    hide: () => windowCommand(bridge, 'hide') as Promise<void>,
    on: (event, handler) => bridge.listen(event, handler as (payload: unknown) => void),
  };
}
