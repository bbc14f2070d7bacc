// A content server for the directory's unit tests, in place of the REST client: it answers the
// person count and the pages from a list, records every request, and fails a chosen one with the
// client's error text.

import type { PersonPageItem } from './updater.ts';

export interface RestRequest {
	method: string;
	path: string;
	query?: Record<string, unknown>;
	body?: unknown;
	key: string | null;
}

export interface ContentDouble {
	persons: PersonPageItem[];
	/** The count the server reports; the list's length when not set. */
	count?: unknown;
	requests: RestRequest[];
	/** Runs before each request is answered; a thrown error fails the request. */
	before?: (request: RestRequest) => void | Promise<void>;
}

export function contentDouble(persons: PersonPageItem[] = []): ContentDouble {
	return { persons, requests: [] };
}

/** A REST client bound to `server`, shaped like the one `createRestClient` makes. */
export function restClientFor(server: () => ContentDouble, key?: string) {
	const accessToken = key ? key : null;
	async function request(method: string, path: string, query?: Record<string, unknown>, body?: unknown) {
		const content = server();
		const req: RestRequest = { method, path, query, body, key: accessToken };
		content.requests.push(req);
		await content.before?.(req);
		if (method === 'GET' && path === '/items/person' && query && 'aggregate' in query) {
			return { data: [{ countDistinct: { id: 'count' in content ? content.count : content.persons.length } }] };
		}
		if (method === 'GET' && path === '/items/person') {
			const offset = Number(query?.offset ?? 0);
			const limit = Number(query?.limit ?? 100);
			return { data: content.persons.slice(offset, offset + limit) };
		}
		throw new Error(`Error 404: Route ${path} doesn't exist.`);
	}
	return {
		accessToken,
		request: (path: string, method = 'GET', query?: Record<string, unknown>, body?: unknown) =>
			request(method, path, query, body),
		get: (path: string, query?: Record<string, unknown>) => request('GET', path, query),
		post: (path: string, body?: unknown, query?: Record<string, unknown>) => request('POST', path, query, body),
		patch: (path: string, body?: unknown, query?: Record<string, unknown>) => request('PATCH', path, query, body)
	};
}
