// A scripted stand-in for the shell's page bridge. It behaves like the real one (a listener is
// live from the moment `listen` is called, `plugin:event|listen` is a call like any other), and
// lets a test decide when each answer comes and when each event is sent.
//
// Vitest:   const bridge = createFakeBridge({ deferred: ['connect'] });
// A page:   installFakeBridge(window, script) before the page's scripts run; the same object is
//           then window.__KORVENAL_FAKE__ (see init-script.ts for a ready-made init script).

export type Reply = { value: unknown } | { error: unknown };

export interface FakeScript {
  // Standing answers by command name; a command without one answers null.
  answers?: Record<string, Reply>;
  // Answers of the `api` command by its method and path, e.g. "GET /me"; they come before
  // a standing answer of `api`.
  api?: Record<string, Reply>;
  // Commands whose calls wait until the test settles them, in any order.
  deferred?: string[];
  // Events sent (in order) as soon as the named command is called.
  emitOnCall?: Record<string, { event: string; payload?: unknown }[]>;
}

export interface FakeCall {
  command: string;
  args: Record<string, unknown> | undefined;
  settled: boolean;
  resolve(value?: unknown): void;
  reject(error: unknown): void;
}

type Handler = (payload: unknown) => void;

export interface FakeBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: Handler): Promise<() => void>;
  readonly calls: FakeCall[];
  // Command names in the order they were called.
  commands(): string[];
  // The calls of a deferred command still waiting for an answer, oldest first.
  pending(command: string): FakeCall[];
  // The oldest waiting call of a command; throws when there is none.
  next(command: string): FakeCall;
  answer(command: string, reply: Reply): void;
  answerApi(route: string, reply: Reply): void;
  defer(command: string, deferred?: boolean): void;
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
}

const defaultAnswers: Record<string, unknown> = {
  ping: [],
  traffic: { up: 0, down: 0 },
};

export function createFakeBridge(script: FakeScript = {}): FakeBridge {
  const answers = new Map(Object.entries(script.answers ?? {}));
  const apiAnswers = new Map(Object.entries(script.api ?? {}));
  const replyTo = (command: string, args?: Record<string, unknown>) =>
    (command === 'api' ? apiAnswers.get(`${args?.method} ${args?.path}`) : undefined) ?? answers.get(command);
  const deferred = new Set(script.deferred ?? []);
  const handlers = new Map<string, Set<Handler>>();
  const calls: FakeCall[] = [];

  const emit = (event: string, payload: unknown = null) => {
    for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
  };

  const invoke = <T>(command: string, args?: Record<string, unknown>) =>
    new Promise<T>((resolve, reject) => {
      const call: FakeCall = {
        command,
        args,
        settled: false,
        resolve: (value) => settle(() => resolve(value as T)),
        reject: (error) => settle(() => reject(error)),
      };
      const settle = (finish: () => void) => {
        if (call.settled) throw new Error(`${command} was already answered`);
        call.settled = true;
        finish();
      };
      calls.push(call);
      for (const { event, payload } of script.emitOnCall?.[command] ?? []) emit(event, payload);
      if (deferred.has(command)) return;
      const reply = replyTo(command, args);
      if (reply && 'error' in reply) call.reject(reply.error);
      else call.resolve(reply ? reply.value : (defaultAnswers[command] ?? null));
    });

  const listen = async (event: string, handler: Handler) => {
    const forEvent = handlers.get(event) ?? new Set<Handler>();
    handlers.set(event, forEvent);
    const own = (payload: unknown) => handler(payload);
    forEvent.add(own);
    try {
      await invoke('plugin:event|listen', { event });
    } catch (error) {
      forEvent.delete(own);
      throw error;
    }
    return () => {
      if (forEvent.delete(own)) invoke('plugin:event|unlisten', { event }).catch(() => {});
    };
  };

  const pending = (command: string) => calls.filter((c) => c.command === command && !c.settled);

  return {
    invoke,
    listen,
    calls,
    commands: () => calls.map((c) => c.command),
    pending,
    next(command) {
      const call = pending(command)[0];
      if (!call) throw new Error(`no call of ${command} is waiting`);
      return call;
    },
    answer: (command, reply) => void answers.set(command, reply),
    answerApi: (route, reply) => void apiAnswers.set(route, reply),
    defer: (command, on = true) => void (on ? deferred.add(command) : deferred.delete(command)),
    emit,
    listenerCount: (event) => handlers.get(event)?.size ?? 0,
  };
}

type BridgeWindow = Window & { __KORVENAL__?: unknown; __KORVENAL_FAKE__?: FakeBridge };

// Puts the fake where the page looks for the shell's bridge, and where a test can reach it.
export function installFakeBridge(target: Window, script: FakeScript = {}): FakeBridge {
  const bridge = createFakeBridge(script);
  const window = target as BridgeWindow;
  window.__KORVENAL__ = { invoke: bridge.invoke, listen: bridge.listen };
  window.__KORVENAL_FAKE__ = bridge;
  return bridge;
}
