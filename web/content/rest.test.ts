import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { assetUrl, createRestClient } from './rest.ts';
import { CONTENT_SERVER_URL } from './servers.ts';

interface Sent {
	url: string;
	method: string;
	headers: [string, string][];
	body: string | null;
}

// A fetch double: records what the page would put on the wire and answers with `next`.
let sent: Sent[];
let next: () => Response;

beforeEach(() => {
	sent = [];
	next = () => Response.json({ data: null });
	vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
		const request = new Request(url, init);
		sent.push({
			url: request.url,
			method: request.method,
			headers: [...request.headers],
			body: init.body === undefined ? null : await request.text()
		});
		return next();
	});
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const answer = (status: number, body: BodyInit | null, type?: string) => () =>
	new Response(body, { status, headers: type ? { 'Content-Type': type } : {} });

describe('the request on the wire', () => {
	it('joins the origin, the path and the encoded query', async () => {
		const rest = createRestClient('k');
		await rest.get('/users/me', { fields: ['first_name', 'role.*'] });
		await rest.get('/items/person', {});
		await rest.get('/items/person');
		expect(sent.map((s) => s.url)).toEqual([
			`${CONTENT_SERVER_URL}/users/me?fields%5B0%5D=first_name&fields%5B1%5D=role.%2A`,
			`${CONTENT_SERVER_URL}/items/person?`,
			`${CONTENT_SERVER_URL}/items/person`
		]);
	});

	it('sends the key as a bearer token only when there is one', async () => {
		const clients: [string, Parameters<typeof createRestClient>[0], string | undefined][] = [
			['a key', 'abc 123', 'Bearer abc 123'],
			['an empty key', '', undefined],
			['no key', undefined, undefined],
			['null', null, undefined]
		];
		for (const [, key] of clients) await createRestClient(key).get('/users/me');
		sent.forEach((s, i) => {
			const headers = Object.fromEntries(s.headers);
			expect(headers['content-type'], clients[i][0]).toBe('application/json');
			expect(headers['authorization'], clients[i][0]).toBe(clients[i][2]);
		});
		expect(clients.map(([, key]) => createRestClient(key).accessToken)).toEqual(['abc 123', undefined, undefined, undefined]);
	});

	it("lets the caller's headers replace the client's, whatever their case", async () => {
		await createRestClient('k').request('/x', 'GET', undefined, undefined, {
			'content-type': 'text/plain',
			AUTHORIZATION: 'Bearer other',
			'X-Trace': '1'
		});
		expect(sent[0].headers).toEqual([
			['authorization', 'Bearer other'],
			['content-type', 'text/plain'],
			['x-trace', '1']
		]);
	});

	it('sends methods and JSON bodies as each helper says', async () => {
		const rest = createRestClient('k');
		await rest.request('/a');
		await rest.post('/items/person', { names: [{ firstName: 'Lea', lastName: 'von Arnsberg' }] });
		await rest.patch('/items/media/7', { updatedAt: 1718000000000 }, { fields: ['id'] });
		await rest.post('/items/media_person', null);
		await rest.post('/items/media_person_1');
		expect(sent.map((s) => [s.method, s.url.slice(CONTENT_SERVER_URL.length), s.body])).toEqual([
			['GET', '/a', null],
			['POST', '/items/person', '{"names":[{"firstName":"Lea","lastName":"von Arnsberg"}]}'],
			['PATCH', '/items/media/7?fields%5B0%5D=id', '{"updatedAt":1718000000000}'],
			['POST', '/items/media_person', 'null'],
			['POST', '/items/media_person_1', null]
		]);
	});
});

describe('failures', () => {
	const cases: [string, () => Response, string][] = [
		['404 with a message', () => Response.json({ message: 'Not found' }, { status: 404 }), 'Error 404: Not found'],
		['404 with an empty object', () => Response.json({}, { status: 404 }), 'Error 404: Unknown error'],
		['an empty message', () => Response.json({ message: '' }, { status: 400 }), 'Error 400: Unknown error'],
		['a nested message only', () => Response.json({ errors: [{ message: 'x' }] }, { status: 403 }), 'Error 403: Unknown error'],
		['a JSON list', () => Response.json([], { status: 500 }), 'Error 500: Unknown error'],
		['a 401', () => Response.json({ message: 'Invalid user credentials.' }, { status: 401 }), 'Error 401: Invalid user credentials.'],
		['a 300 is no success', () => Response.json({ message: 'moved' }, { status: 300 }), 'Error 300: moved'],
	];
	it.each(cases)('%s', async (_name, reply, message) => {
		const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
		next = reply;
		await expect(createRestClient('k').get('/items/media/1')).rejects.toThrow(new Error(message));
		expect(logged).toHaveBeenCalledTimes(1);
	});

	it('an error answer that is not JSON fails with the JSON reader error and logs nothing', async () => {
		const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
		next = answer(502, '<html>Bad gateway</html>', 'text/html');
		await expect(createRestClient('k').get('/x')).rejects.toBeInstanceOf(SyntaxError);
		next = answer(500, null);
		await expect(createRestClient('k').get('/x')).rejects.toBeInstanceOf(SyntaxError);
		expect(logged).not.toHaveBeenCalled();
	});

	it('a network failure rejects with the fetch error', async () => {
		next = () => {
			throw new TypeError('Failed to fetch');
		};
		await expect(createRestClient('k').get('/x')).rejects.toThrow(new TypeError('Failed to fetch'));
	});
});

describe('the answer by its Content-Type', () => {
	const cases: [string, () => Response, unknown][] = [
		['JSON', () => Response.json({ data: { id: 7 } }), { data: { id: 7 } }],
		['JSON with a charset', answer(200, '{"data":[1]}', 'application/json; charset=utf-8'), { data: [1] }],
		['JSON in upper case', answer(201, '{"data":{"id":3}}', 'Application/JSON'), { data: { id: 3 } }],
		['HTML as text', answer(200, '<p>hi</p>', 'text/html; charset=utf-8'), '<p>hi</p>'],
		['204 without Content-Type', answer(204, null), undefined],
		['plain text gives nothing', answer(200, 'ok', 'text/plain'), undefined],
		['a picture gives nothing', answer(200, new Uint8Array([137, 80]), 'image/png'), undefined],
		['299 is a success', answer(299, '{"ok":true}', 'application/json'), { ok: true }]
	];
	it.each(cases)('%s', async (_name, reply, expected) => {
		next = reply;
		await expect(createRestClient('k').get('/x')).resolves.toEqual(expected);
	});
});

describe('assetUrl', () => {
	const cases: [string, string | null | undefined, string | undefined][] = [
		['a file id', '3f2a9c1e-7b4d-4e8a-9f10-2c5d6e7f8a9b', `${CONTENT_SERVER_URL}/assets/3f2a9c1e-7b4d-4e8a-9f10-2c5d6e7f8a9b`],
		['no file id', undefined, undefined],
		['null', null, undefined],
		['an empty id', '', undefined],
		['an id that would leave /assets/', '../admin?x=1', `${CONTENT_SERVER_URL}/assets/..%2Fadmin%3Fx%3D1`]
	];
	it.each(cases)('%s', (_name, id, url) => {
		expect(assetUrl(id)).toBe(url);
	});
});
