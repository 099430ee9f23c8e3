// A minimal stand-in for the shell's bridge, run before the page's scripts: it answers every call
// from a table (null by default; commands listed in `held` never settle) and records the calls
// in window.__bridgeCalls. The fake bridge kit takes its place once the screens need events
// played back.
import { sampleState } from '../../kit/samples';

export type BridgeCall = { command: string; args?: Record<string, unknown> };

export function stubBridge(
  answers: Record<string, unknown> = { get_state: sampleState() },
  held: string[] = [],
): string {
  return `(() => {
    const answers = ${JSON.stringify(answers)};
    const held = ${JSON.stringify(held)};
    const calls = (window.__bridgeCalls = []);
    window.__KORVENAL__ = {
      invoke(command, args) {
        calls.push(args === undefined ? { command } : { command, args });
        if (held.includes(command)) return new Promise(() => {});
        return Promise.resolve(command in answers ? answers[command] : null);
      },
      listen() {
        return Promise.resolve(() => {});
      },
    };
  })();`;
}

export function bridgeCalls(page: import('playwright-core').Page): Promise<BridgeCall[]> {
  return page.evaluate(() => (window as unknown as { __bridgeCalls: BridgeCall[] }).__bridgeCalls);
}
