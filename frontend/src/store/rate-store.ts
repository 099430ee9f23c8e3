// The traffic rates in bytes per second, kept apart so that their once-a-second change redraws
// only what subscribes to them.
export class RateStore {
  down = 0;
  up = 0;
  private readonly subscribers = new Set<() => void>();

  set(down: number, up: number): void {
    if (down === this.down && up === this.up) return;
    this.down = down;
    this.up = up;
    for (const notify of [...this.subscribers]) notify();
  }

  subscribe(notify: () => void): () => void {
    this.subscribers.add(notify);
    return () => this.subscribers.delete(notify);
  }
}
