// The records the back end exchanges with the page, by their JSON keys.

export interface Settings {
  mode: 'proxy' | 'tun';
  autostart: boolean;
  connectOnLaunch: boolean;
  killSwitch: boolean;
  theme: 'system' | 'dark' | 'light';
  bypassRu: boolean;
  directApps: string[];
}

export const defaultSettings: Settings = {
  mode: 'proxy',
  autostart: true,
  connectOnLaunch: false,
  killSwitch: false,
  theme: 'dark',
  bypassRu: true,
  directApps: [],
};

export interface Server {
  id: string;
  name: string;
  country: string | null;
  balanced?: boolean;
}

export interface SubInfo {
  url?: string;
  title?: string;
  expire: number | null;
  servers: Server[];
  notice?: string | null;
}

export interface Profile {
  source: string;
  key: string | null;
  sub: SubInfo | null;
  location: string;
  hwid: string;
  settings: Partial<Settings>;
}

export interface ConnectedView {
  serverId: string;
  started: number;
  httpPort: number;
}

export interface StateView {
  profile: Profile;
  signedIn: boolean;
  // Absent from older back ends, which always kept the session.
  sessionStored?: boolean;
  connected: ConnectedView | null;
  version: string;
  coreFound: boolean;
  tunSupported: boolean;
  elevated: boolean;
  pendingConnect: boolean;
  pendingLink: string | null;
  platform: string;
}

export interface ConnectResult {
  serverId: string;
  latency: number;
}

export type PingResult = [id: string, ms: number | null];

export interface Traffic {
  up: number;
  down: number;
}

export interface UpdateInfo {
  version: string;
  notes?: string | null;
}

export interface ApiAnswer {
  status: number;
  data: unknown;
}

export interface RunningApp {
  name: string;
  path: string;
}

// Events the page listens to, with their payloads.
export interface CoreState {
  state: 'reconnecting' | 'on' | 'degraded' | 'lost';
  serverId?: string;
}

export interface ExitIp {
  ip: string;
  country: string;
}

export interface UpdateProgress {
  got: number;
  total: number | null;
}

export interface EventPayloads {
  'exit-ip': ExitIp;
  'core-state': CoreState;
  'deep-link': string;
  'tray-toggle': null;
  'update-progress': UpdateProgress;
  conn: boolean;
}

export type EventName = keyof EventPayloads;
