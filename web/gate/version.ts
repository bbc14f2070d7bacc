// The release file server's side of the start gate: the announced version text and where the
// installer of a version lies.
import { RELEASE_SERVER_URL } from '#content/servers.ts';

/** Where the release file server announces the current version. */
export const VERSION_PATH = '/kelvaro/version.txt';

/**
 * How the program asks the release file server: a fetch that neither takes an answer from the
 * web view's HTTP cache nor keeps one there. A static host answers with `Last-Modified` and no
 * `Cache-Control`, which caches hold fresh for days by heuristic; every check must reach the
 * server instead, so that a new version and a server that is gone both show at the next entry.
 * The cache mode is no header, so the GET stays one that needs no preflight.
 */
export const askReleaseServer = (url: string): Promise<Response> => fetch(url, { cache: 'no-store' });

/**
 * The announced version: the body of whatever answer `/kelvaro/version.txt` gets, with white
 * space and line breaks trimmed from both ends. A plain GET with no headers of our own, so the
 * release server needs no preflight. Rejects when no answer arrives or its body cannot be read.
 */
export async function fetchVersionText(
	fetchFn: (url: string) => Promise<Response> = askReleaseServer
): Promise<string> {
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
