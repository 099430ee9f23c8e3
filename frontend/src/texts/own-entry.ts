// A table's own entry for a key that comes from outside; inherited names such as "constructor"
// are not entries.
export function ownEntry<T>(table: Record<string, T>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}
