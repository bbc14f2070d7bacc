// The release file server's side of the start gate: the announced version text and where the
// installer of a version lies.
import { RELEASE_SERVER_URL } from '#content/servers.ts';

/** Where the release file server announces the current version. */
export const VERSION_PATH = '/kelvaro/version.txt';

/**
 * The announced version: the body of whatever answer `/kelvaro/version.txt` gets, with white
 * space and line breaks trimmed from both ends. A plain GET with no headers of our own, so the
 * release server needs no preflight. Rejects when no answer arrives or its body cannot be read.
 */
export async function fetchVersionText(fetchFn: typeof fetch = fetch): Promise<string> {
	const response = await fetchFn(RELEASE_SERVER_URL + VERSION_PATH);
	return (await response.text()).trim();
}

/**
 * The installer of `version` on the release file server. The version text comes from outside
 * the program, so it is percent-encoded: whatever it holds stays one path segment under
 * `/kelvaro/` and one part of the file name.
 */
export function installerUrl(version: string): string {
	const v = encodeURIComponent(version);
	return `${RELEASE_SERVER_URL}/kelvaro/${v}/VeltraneDB%20Kelvaro_${v}_x64-setup.exe`;
}
