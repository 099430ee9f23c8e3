// Back-end records as the commands answer them, for tests to start from and adjust.
import type { Profile, Server, StateView, SubInfo } from '../../src/store/types';

export function server(index: number, country: string | null, extra: Partial<Server> = {}): Server {
  return { id: `s${index}`, name: `Server ${index}`, country, ...extra };
}

export function sampleSub(extra: Partial<SubInfo> = {}): SubInfo {
  return { url: 'https://sub.example/k', title: 'Sample', expire: 0, servers: [server(0, 'DE'), server(1, 'NL')], ...extra };
}

export function sampleState(view: Partial<StateView> = {}, profile: Partial<Profile> = {}): StateView {
  return {
    profile: {
      source: '',
      key: null,
      sub: null,
      location: 'auto',
      hwid: '6f1c2a3b-0000-4000-8000-000000000001',
      settings: {},
      ...profile,
    },
    signedIn: false,
    connected: null,
    version: '0.7.6',
    coreFound: true,
    tunSupported: true,
    elevated: false,
    pendingConnect: false,
    pendingLink: null,
    platform: 'windows',
    ...view,
  };
}

// A profile with a stored key and its subscription.
export function keyProfile(sub: SubInfo = sampleSub(), extra: Partial<Profile> = {}): Partial<Profile> {
  return { source: 'key', key: sub.url ?? 'https://sub.example/k', sub, ...extra };
}
