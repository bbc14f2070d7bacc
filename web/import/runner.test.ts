import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The content server as the run sees it: every request is recorded with the statuses of all
// steps at the moment it was sent; `refuse` makes a request fail with the client's error text.
interface Sent {
	method: string;
	path: string;
	body: unknown;
	key: string | null;
	statuses: string[];
}
const server = vi.hoisted(() => ({
	sent: [] as Sent[],
	nextId: 900,
	refuse: undefined as undefined | ((method: string, path: string, body: unknown) => string | undefined),
	answerPerson: undefined as undefined | ((body: unknown) => unknown),
	watch: undefined as undefined | (() => string[]),
	inFlight: 0,
	overlapped: false
}));

vi.mock('#content/rest.ts', () => ({
	createRestClient: (key?: string) => {
		const accessToken = key ? key : null;
		const request = async (method: string, path: string, body?: unknown) => {
			server.sent.push({ method, path, body: JSON.parse(JSON.stringify(body)), key: accessToken, statuses: server.watch?.() ?? [] });
			if (++server.inFlight > 1) server.overlapped = true;
			await new Promise((resolve) => setTimeout(resolve, 1));
			server.inFlight--;
			const refusal = server.refuse?.(method, path, body);
			if (refusal !== undefined) throw new Error(refusal);
			if (path === '/items/person') return server.answerPerson ? server.answerPerson(body) : { data: { id: server.nextId++ } };
			return { data: { id: server.nextId++ } };
		};
		return {
			accessToken,
			request: (path: string, method = 'GET', _query?: unknown, body?: unknown) => request(method, path, body),
			get: (path: string) => request('GET', path),
			post: (path: string, body?: unknown) => request('POST', path, body),
			patch: (path: string, body?: unknown) => request('PATCH', path, body)
		};
	}
}));

import { emptyKzvDocument, type CrewEntry, type EnsembleEntry, type KzvDocument, type NamedRole } from '#kzv/types.ts';
import { KzvImporter } from './importer.ts';
import { NO_PERSON_LINKED } from './runner.ts';

function named(roleName: string, germanVoice: string | null, link?: [number, string], more: Partial<NamedRole> = {}): NamedRole {
	return {
		roleName, germanVoice, originalVoice: null, roleType: null, sourceQuality: null, episodes: null,
		personLink: link?.[0] ?? null, personLinkName: link?.[1] ?? null, ...more
	};
}
function ensemble(germanVoice: string, link?: [number, string], more: Partial<EnsembleEntry> = {}): EnsembleEntry {
	return { germanVoice, episodes: null, sourceQuality: null, note: null, personLink: link?.[0] ?? null, personLinkName: link?.[1] ?? null, ...more };
}
function crew(role: string | null, person: string | null, link?: [number, string], more: Partial<CrewEntry> = {}): CrewEntry {
	return {
		role: role as string, person, episodes: null, sourceQuality: null, note: null,
		personLink: link?.[0] ?? null, personLinkName: link?.[1] ?? null, ...more
	};
}
function doc(fields: Partial<KzvDocument>): KzvDocument {
	return { ...emptyKzvDocument(), mediaId: 4711, ...fields };
}

async function run(kzv: KzvDocument, mediaId = 4711) {
	const importer = new KzvImporter(mediaId, kzv, 'geheim');
	server.watch = () => importer.getSteps().map((s) => s.status);
	await importer.nextStep();
	return importer;
}

const summary = (importer: KzvImporter) => importer.getSteps().map((s) => [s.action, s.status, (s.data as { error?: string }).error]);
const wire = () => server.sent.map((s) => [s.method, s.path, JSON.stringify(s.body)]);

const NOW = Date.UTC(2025, 2, 14, 9, 26, 53, 589);

beforeEach(() => {
	server.sent = [];
	server.nextId = 900;
	server.refuse = undefined;
	server.answerPerson = undefined;
	server.inFlight = 0;
	server.overlapped = false;
	vi.useFakeTimers({ toFake: ['Date'] });
	vi.setSystemTime(NOW);
});

afterEach(() => vi.useRealTimers());

describe('KzvImporter run', () => {
	it('creates the missing persons, sends every record with their ids and marks the media record last', async () => {
		const kzv = doc({
			namedRoles: [
				named('Kapitän Ahab', 'Björn Krämer', undefined, { originalVoice: 'Gregory Peck', roleType: 'main', sourceQuality: 'confirmed', episodes: '1-8' }),
				named('Starbuck', 'Lena Schäfer', [57, 'Lena Schäfer-Braun'], { roleType: 'secondary' })
			],
			ensembleRoles: [ensemble('Nesrin', undefined, { episodes: '2,4', sourceQuality: 'probable', note: 'Matrosen' })],
			crewRoles: [
				crew('Synchronregie', 'Björn Krämer', undefined, { note: 'nur Staffel 1' }),
				crew(null, 'Uwe Krause', [58, 'Uwe Krause'])
			]
		});
		const importer = await run(kzv);
		expect(summary(importer).map((s) => s[1])).toEqual(Array(8).fill('completed'));
		expect(wire()).toEqual([
			['POST', '/items/person', '{"names":[{"firstName":"Björn","lastName":"Krämer","artistName":true,"default":true,"birthName":false,"nickname":false,"realName":false}]}'],
			['POST', '/items/person', '{"names":[{"firstName":"","lastName":"Nesrin","artistName":true,"default":true,"birthName":false,"nickname":false,"realName":false}]}'],
			['POST', '/items/media_person', '{"media_id":4711,"person_id":900,"roleName":"Kapitän Ahab","originalVoice":"Gregory Peck","sourceQuality":"confirmed","roleType":"main","episodes":"1-8"}'],
			['POST', '/items/media_person', '{"media_id":4711,"person_id":57,"roleName":"Starbuck","originalVoice":null,"sourceQuality":null,"roleType":"secondary","episodes":null}'],
			['POST', '/items/media_person_1', '{"media_id":4711,"person_id":901,"sourceQuality":"probable","episodes":"2,4","additionalInfo":"Matrosen"}'],
			['POST', '/items/media_person_2', '{"media_id":4711,"person_id":900,"role":"Synchronregie","sourceQuality":null,"episodes":null,"additionalInfo":"nur Staffel 1"}'],
			['POST', '/items/media_person_2', '{"media_id":4711,"person_id":58,"role":null,"sourceQuality":null,"episodes":null,"additionalInfo":null}'],
			['PATCH', '/items/media/4711', `{"updatedAt":${NOW}}`]
		]);
		expect(server.sent.every((s) => s.key === 'geheim')).toBe(true);
		// The links land in the document itself; the primary names stay as they were.
		expect([kzv.namedRoles[0].personLink, kzv.ensembleRoles[0].personLink, kzv.crewRoles[0].personLink]).toEqual([900, 901, 900]);
		expect(kzv.namedRoles[0].personLinkName).toBeNull();
	});

	it('sends one request at a time, each while its own step is the only one in progress', async () => {
		const importer = await run(doc({ namedRoles: [named('A', 'X'), named('B', 'Y')], crewRoles: [crew('R', 'X')] }));
		expect(server.overlapped).toBe(false);
		const steps = importer.getSteps().length;
		expect(server.sent.map((s) => s.statuses)).toEqual(
			server.sent.map((_, i) => [...Array(i).fill('completed'), 'inProgress', ...Array(steps - i - 1).fill('pending')])
		);
	});

	it('sends the media timestamp as whole milliseconds since the epoch', async () => {
		vi.useRealTimers();
		const before = Date.now();
		await run(doc({}), 12);
		const body = server.sent.at(-1)!.body as { updatedAt: unknown };
		expect(server.sent.at(-1)!.path).toBe('/items/media/12');
		expect(Number.isInteger(body.updatedAt)).toBe(true);
		expect(String(body.updatedAt)).toMatch(/^\d{13}$/);
		expect(body.updatedAt as number).toBeGreaterThanOrEqual(before);
		expect(body.updatedAt as number).toBeLessThanOrEqual(Date.now());
	});

	it('fails a role without a person link without a request and goes on', async () => {
		const kzv = doc({ namedRoles: [named('Erzähler', null), named('Pip', 'Ole')], ensembleRoles: [ensemble('   ')], crewRoles: [crew('Ton', null)] });
		const importer = await run(kzv);
		expect(summary(importer)).toEqual([
			['createPerson', 'completed', undefined],
			['createNamedRole', 'failed', NO_PERSON_LINKED],
			['createNamedRole', 'completed', undefined],
			['createEnsembleRole', 'failed', NO_PERSON_LINKED],
			['createCrewRole', 'failed', NO_PERSON_LINKED],
			['updateMediaTimestamp', 'completed', undefined]
		]);
		expect(wire().map((w) => w[1])).toEqual(['/items/person', '/items/media_person', '/items/media/4711']);
	});

	it('keeps a refused record as failed with the server text, runs every later step and ends with the PATCH', async () => {
		const kzv = doc({
			namedRoles: [named('A', 'X', [1, 'X']), named('B', 'Y', [2, 'Y']), named('C', 'Z', [3, 'Z'])],
			crewRoles: [crew('R', 'X', [1, 'X'])]
		});
		server.refuse = (_m, path, body) =>
			path === '/items/media_person' && (body as { roleName: string }).roleName === 'B'
				? 'Error 400: Invalid payload. "roleType" is required.'
				: undefined;
		const importer = await run(kzv);
		expect(summary(importer)).toEqual([
			['createNamedRole', 'completed', undefined],
			['createNamedRole', 'failed', 'Error 400: Invalid payload. "roleType" is required.'],
			['createNamedRole', 'completed', undefined],
			['createCrewRole', 'completed', undefined],
			['updateMediaTimestamp', 'completed', undefined]
		]);
		expect(wire().map((w) => w[0] + ' ' + w[1])).toEqual([
			'POST /items/media_person', 'POST /items/media_person', 'POST /items/media_person', 'POST /items/media_person_2', 'PATCH /items/media/4711'
		]);
		// The failed step holds a copy with the reason; the document's entry is left as it was.
		const failed = importer.getSteps()[1];
		expect(failed.data).not.toBe(kzv.namedRoles[1]);
		expect(failed.data).toEqual({ ...kzv.namedRoles[1], error: 'Error 400: Invalid payload. "roleType" is required.' });
		expect(kzv.namedRoles[1]).not.toHaveProperty('error');
	});

	it.each<[string, (body: unknown) => unknown, string]>([
		['is refused', () => { throw new Error('Error 403: You don\'t have permission to access this.'); }, 'Error 403: You don\'t have permission to access this.'],
		['answers without an id', () => ({ data: {} }), 'the content server gave no id for the new person'],
		['fails in the network', () => { throw new TypeError('Failed to fetch'); }, 'Failed to fetch']
	])('leaves the waiting entries unlinked when a person request %s', async (_case, answer, reason) => {
		server.answerPerson = (body) => {
			if (JSON.stringify(body).includes('"lastName":"Krämer"')) return answer(body);
			return { data: { id: server.nextId++ } };
		};
		const kzv = doc({ namedRoles: [named('A', 'Björn Krämer')], ensembleRoles: [ensemble('Nesrin')], crewRoles: [crew('R', 'Björn Krämer')] });
		const importer = await run(kzv);
		expect(summary(importer)).toEqual([
			['createPerson', 'failed', reason],
			['createPerson', 'completed', undefined],
			['createNamedRole', 'failed', NO_PERSON_LINKED],
			['createEnsembleRole', 'completed', undefined],
			['createCrewRole', 'failed', NO_PERSON_LINKED],
			['updateMediaTimestamp', 'completed', undefined]
		]);
		expect(importer.getSteps()[0].data).toMatchObject({ firstName: 'Björn', lastName: 'Krämer', error: reason });
		expect(kzv.namedRoles[0].personLink).toBeNull();
	});

	it('links a new person only to entries of exactly its name that are still unlinked', async () => {
		const kzv = doc({
			namedRoles: [named('A', 'Tom Berg'), named('B', 'Tom Berg', [58, 'Tom Berg']), named('C', 'tom berg')],
			crewRoles: [{ ...crew('R', 'Anderer'), germanVoice: 'Tom Berg' } as CrewEntry]
		});
		await run(kzv);
		expect(kzv.namedRoles.map((r) => r.personLink)).toEqual([900, 58, 901]);
		expect(kzv.crewRoles[0].personLink).toBe(902);
	});

	it('marks the media record even when every other step failed', async () => {
		server.refuse = (method) => (method === 'POST' ? 'Error 500: Internal Server Error' : undefined);
		const importer = await run(doc({ namedRoles: [named('A', 'X')], ensembleRoles: [ensemble('Y', [5, 'Y'])] }));
		expect(summary(importer).map((s) => s[1])).toEqual(['failed', 'failed', 'failed', 'completed']);
		expect(server.sent.at(-1)!.method).toBe('PATCH');
	});

	it('shows a failed PATCH on the last step', async () => {
		server.refuse = (method) => (method === 'PATCH' ? 'Error 404: Not found' : undefined);
		const importer = await run(doc({}));
		expect(summary(importer)).toEqual([['updateMediaTimestamp', 'failed', 'Error 404: Not found']]);
	});

	it('runs once even when started twice', async () => {
		const importer = new KzvImporter(4711, doc({ namedRoles: [named('A', 'X')] }), 'geheim');
		await Promise.all([importer.nextStep(), importer.nextStep()]);
		expect(wire().map((w) => w[1])).toEqual(['/items/person', '/items/media_person', '/items/media/4711']);
		expect(server.overlapped).toBe(false);
	});

	it('runs a single step through executeStep and sets its status', async () => {
		const importer = new KzvImporter(4711, doc({ namedRoles: [named('A', null)] }), 'geheim');
		const [role, media] = importer.getSteps();
		await importer.executeStep(role);
		expect([role.status, media.status]).toEqual(['failed', 'pending']);
		await importer.executeStep(media);
		expect(media.status).toBe('completed');
		expect(wire().map((w) => w[1])).toEqual(['/items/media/4711']);
	});
});
