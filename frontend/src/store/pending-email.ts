// A started e-mail log-in survives a restart for 15 minutes in the web view's local storage.
export const PENDING_EMAIL_KEY = 'korvenal.pendingEmail';
export const PENDING_EMAIL_LIFETIME = 900_000;

export function savePendingEmail(email: string, at: number): void {
  localStorage.setItem(PENDING_EMAIL_KEY, JSON.stringify({ email, at }));
}

export function clearPendingEmail(): void {
  localStorage.removeItem(PENDING_EMAIL_KEY);
}

// The address of a fresh entry; an absent, unreadable or stale entry is removed.
export function takeFreshPendingEmail(now: number): string | null {
  const email = freshEmail(localStorage.getItem(PENDING_EMAIL_KEY), now);
  if (email === null) clearPendingEmail();
  return email;
}

function freshEmail(text: string | null, now: number): string | null {
  if (text === null) return null;
  try {
    const entry: unknown = JSON.parse(text);
    if (typeof entry !== 'object' || entry === null) return null;
    const { email, at } = entry as { email?: unknown; at?: unknown };
    if (typeof email !== 'string' || email === '' || typeof at !== 'number') return null;
    return now - at < PENDING_EMAIL_LIFETIME ? email : null;
  } catch {
    return null;
  }
}
