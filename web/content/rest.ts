// The REST client of the content server. Every request goes to CONTENT_SERVER_URL from the
// page's origin, as JSON, with the signed-in editor's key when the client has one.
import { encodeQuery, type Query } from './query.ts';
import { CONTENT_SERVER_URL } from './servers.ts';

export type { Query, QueryValue } from './query.ts';

export class RestClient {
	/** The API key sent as a bearer token, or none. */
	accessToken: string | undefined;

	constructor(accessToken?: string | null) {
		this.accessToken = typeof accessToken === 'string' && accessToken !== '' ? accessToken : undefined;
	}

	/**
	 * Sends one request and gives the answer by its `Content-Type`: parsed JSON, the text of an
	 * HTML answer, or `undefined` for any other type or none. A status outside 200-299 rejects
	 * with an Error whose message is "Error <status>: <server message or Unknown error>".
	 */
	async request<T = unknown>(
		path: string,
		method?: string,
		query?: Query,
		body?: unknown,
		headers?: Record<string, string>
	): Promise<T> {
		const url = CONTENT_SERVER_URL + path + (query === undefined ? '' : '?' + encodeQuery(query));
		// Set one after another, so that a later header replaces an earlier one of the same name
		// whatever the case of its name.
		const sent = new Headers();
		sent.set('Content-Type', 'application/json');
		if (this.accessToken !== undefined) sent.set('Authorization', `Bearer ${this.accessToken}`);
		for (const [name, value] of Object.entries(headers ?? {})) sent.set(name, value);

		const response = await fetch(url, {
			method: method ?? 'GET',
			headers: sent,
			body: body === undefined ? undefined : JSON.stringify(body)
		});

		if (response.status < 200 || response.status > 299) {
			// An error answer that is not JSON rejects with the JSON reader's own error.
			const payload: unknown = await response.json();
			console.error(payload);
			throw new Error(`Error ${response.status}: ${messageOf(payload)}`);
		}

		const type = (response.headers.get('Content-Type') ?? '').toLowerCase();
		if (type.includes('application/json')) return (await response.json()) as T;
		if (type.includes('text/html')) return (await response.text()) as T;
		return undefined as T;
	}

	get<T = unknown>(path: string, query?: Query): Promise<T> {
		return this.request<T>(path, 'GET', query);
	}

	post<T = unknown>(path: string, body?: unknown, query?: Query): Promise<T> {
		return this.request<T>(path, 'POST', query, body);
	}

	patch<T = unknown>(path: string, body?: unknown, query?: Query): Promise<T> {
		return this.request<T>(path, 'PATCH', query, body);
	}
}

function messageOf(payload: unknown): string {
	if (payload !== null && typeof payload === 'object' && !Array.isArray(payload)) {
		const message = (payload as { message?: unknown }).message;
		if (typeof message === 'string' && message !== '') return message;
		if (typeof message === 'number' || typeof message === 'boolean') return String(message);
	}
	return 'Unknown error';
}

/** A client that sends `key` when it is a non-empty text, and no key otherwise. */
export function createRestClient(key?: string | null): RestClient {
	return new RestClient(key);
}

/**
 * The address of a file of the content server (a user's picture), or `undefined` without a
 * file id. The id is percent-encoded, so that it can only ever name a file under `/assets/`.
 */
export function assetUrl(fileId?: string | null): string | undefined {
	if (typeof fileId !== 'string' || fileId === '') return undefined;
	return `${CONTENT_SERVER_URL}/assets/${encodeURIComponent(fileId)}`;
}
