// A content server double behind `fetch`, for the importer's tests: it keeps media records,
// hands out person ids, records every request, and refuses or holds the requests a test names.

import { vi } from 'vitest';
import { CONTENT_SERVER_URL } from '#content/servers.ts';

export interface SentRequest {
	method: string;
	path: string;
	query: string;
	body: unknown;
	authorization: string | null;
}

type Match = (request: SentRequest) => boolean;

export interface ContentDouble {
	sent: SentRequest[];
	/** Answers matching requests with this status and message. */
	refuse(match: Match, status: number, message: string): void;
	/** Holds the next matching request until the returned function is called. */
	hold(match: Match): () => void;
}

export function stubContentServer(media: Record<number, Record<string, string>> = {}, firstPersonId = 100): ContentDouble {
	const sent: SentRequest[] = [];
	const refusals: { match: Match; status: number; message: string }[] = [];
	const holds: { match: Match; gate: Promise<void> }[] = [];
	let nextPerson = firstPersonId;

	vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
		const address = new URL(url);
		if (address.origin !== new URL(CONTENT_SERVER_URL).origin) throw new TypeError('Failed to fetch');
		const request: SentRequest = {
			method: init.method ?? 'GET',
			path: address.pathname,
			query: address.search.slice(1),
			body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
			authorization: new Headers(init.headers).get('Authorization')
		};
		sent.push(request);
		const held = holds.findIndex((h) => h.match(request));
		if (held >= 0) await holds.splice(held, 1)[0].gate;
		const refusal = refusals.find((r) => r.match(request));
		if (refusal) return Response.json({ message: refusal.message }, { status: refusal.status });

		const mediaPath = /^\/items\/media\/(\d+)$/.exec(request.path);
		if (mediaPath && request.method === 'GET') {
			const record = media[Number(mediaPath[1])];
			return record ? Response.json({ data: record }) : Response.json({ message: 'Item not found' }, { status: 404 });
		}
		if (mediaPath && request.method === 'PATCH') return Response.json({ data: { id: Number(mediaPath[1]) } });
		if (request.path === '/items/person' && request.method === 'POST') return Response.json({ data: { id: nextPerson++ } });
		if (/^\/items\/media_person(_1|_2)?$/.test(request.path) && request.method === 'POST') {
			return Response.json({ data: { id: sent.length } });
		}
		return Response.json({ message: `Route ${request.path} doesn't exist.` }, { status: 404 });
	});

	return {
		sent,
		refuse: (match, status, message) => refusals.push({ match, status, message }),
		hold: (match) => {
			let release!: () => void;
			holds.push({ match, gate: new Promise<void>((r) => (release = r)) });
			return release;
		}
	};
}

/** A request's method and path, as the tests compare them. */
export const route = (request: SentRequest) => `${request.method} ${request.path}`;
