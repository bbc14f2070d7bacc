/** Storage key under which a notice with `persistency` remembers that it was closed. */
export function noticeStorageKey(persistency: string): string {
	return 'zeq:notice:' + persistency;
}

function pageStorage(): Storage | undefined {
	try {
		return typeof localStorage === 'undefined' || localStorage === null ? undefined : localStorage;
	} catch {
		// A page whose storage is blocked throws on the mere access.
		return undefined;
	}
}

/**
 * Whether a notice starts visible. Without a key it always does; with one it does only when
 * the page has a storage and that holds no "closed" for the key.
 */
export function noticeInitiallyVisible(persistency: string | undefined): boolean {
	if (!persistency) return true;
	const storage = pageStorage();
	if (!storage) return false;
	try {
		return storage.getItem(noticeStorageKey(persistency)) !== 'closed';
	} catch {
		return false;
	}
}

/** Remembers that the notice with this key was closed; a page without storage keeps nothing. */
export function rememberNoticeClosed(persistency: string): void {
	try {
		pageStorage()?.setItem(noticeStorageKey(persistency), 'closed');
	} catch {
		// A full or blocked storage leaves the notice closed for this component only.
	}
}
