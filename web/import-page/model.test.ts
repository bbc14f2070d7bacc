import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The host's file-access service, for the intakes that go through the real `.kzv` reader.
vi.mock('#host-api/fs.ts', () => ({ readFile: vi.fn() }));

import { readFile } from '#host-api/fs.ts';
import { KzvDecodeError, encodeKzvDocument } from '#kzv/codec.ts';
import { readKzvFile } from '#kzv/file.ts';
import { KzvImporter } from '#import/importer.ts';
import type { ImportStep } from '#import/plan.ts';
import type { KzvDocument } from '#kzv/types.ts';
import { createRestClient } from '#content/rest.ts';
import {
	activeFlags,
	findMediaTitles,
	ImporterModel,
	mediaIdOf,
	REFRESH_MS,
	titlesText,
	visibleMetadata,
	type ImporterPageDeps,
	type MediaIdField
} from './model.svelte.ts';
import { route, stubContentServer, type ContentDouble } from './testdata/content.ts';
import { crewEntry, ensembleEntry, flag, kzvDocument, meta, mobyDick, namedRole } from '#kzv/testdata/documents.ts';

const KEY = 'kzv-test-key-anna';
const MOBY = { titleDe: 'Moby Dick', titleOriginal: 'Moby-Dick', titleOriginalRomanized: '' };

let content: ContentDouble;

beforeEach(() => {
	content = stubContentServer({ 4711: MOBY, 12: { titleDe: 'Die Insel', titleOriginal: '', titleOriginalRomanized: '' } });
});

afterEach(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
});

const settle = () => new Promise((r) => setTimeout(r, 0));

/** A page model whose files are the given values (a function value is the read's failure). */
function model(files: Record<string, unknown> = {}, overrides: Partial<ImporterPageDeps> = {}) {
	const reads: string[] = [];
	const made: [number, KzvDocument, string][] = [];
	const page = new ImporterModel({
		client: createRestClient(KEY),
		apiKey: KEY,
		readDocument: async (path) => {
			reads.push(path);
			const value = files[path];
			if (typeof value === 'function') throw value();
			return structuredClone(value);
		},
		createImporter: (mediaId, doc, key) => {
			made.push([mediaId, doc, key]);
			return new KzvImporter(mediaId, doc, key);
		},
		...overrides
	});
	return { page, reads, made };
}

async function prepared(doc: KzvDocument = mobyDick()) {
	const m = model({ '/e/a.kzv': doc });
	await m.page.intake('/e/a.kzv');
	await settle();
	return m;
}

describe('the media id in the field', () => {
	it.each<[MediaIdField | undefined, number | undefined]>([
		[4711, 4711],
		['4711', 4711],
		[' 12 ', 12],
		[1, 1],
		[null, undefined],
		[undefined, undefined],
		['', undefined],
		[0, undefined],
		['0', undefined],
		[-5, undefined],
		['-5', undefined],
		[4711.5, undefined],
		['47.5', undefined],
		['abc', undefined],
		[Number.NaN, undefined],
		[2 ** 60, undefined]
	])('%j names the record %j', (field, id) => {
		expect(mediaIdOf(field)).toBe(id);
	});
});

describe('the title lookup', () => {
	it.each([
		['all three titles', { titleDe: 'Der Wal', titleOriginal: 'The Whale', titleOriginalRomanized: 'Za Hoeru' }, 'Der Wal / The Whale / Za Hoeru'],
		['empty ones left out', { titleDe: '', titleOriginal: 'The Whale', titleOriginalRomanized: '' }, 'The Whale'],
		['missing and null ones left out', { titleDe: 'Der Wal', titleOriginal: null }, 'Der Wal'],
		['none at all', { titleDe: '', titleOriginal: '', titleOriginalRomanized: '' }, '']
	])('joins the titles in order: %s', (_case, record, text) => {
		expect(titlesText(record)).toBe(text);
	});

	it.each<[string, () => Promise<unknown>, unknown]>([
		['a record', async () => ({ data: MOBY }), { state: 'found', mediaId: 7, titles: 'Moby Dick / Moby-Dick' }],
		['a record without titles', async () => ({ data: {} }), { state: 'found', mediaId: 7, titles: '' }],
		['an answer without data', async () => ({}), { state: 'not-found' }],
		['data null', async () => ({ data: null }), { state: 'not-found' }],
		['no body', async () => undefined, { state: 'not-found' }],
		['a 404', async () => Promise.reject(new Error('Error 404: Item not found')), { state: 'not-found' }],
		['a network failure', async () => Promise.reject(new TypeError('Failed to fetch')), { state: 'not-found' }]
	])('%s', async (_case, answer, lookup) => {
		const calls: unknown[][] = [];
		const client = { get: (...args: unknown[]) => (calls.push(args), answer()) } as never;
		expect(await findMediaTitles(client, 7)).toEqual(lookup);
		expect(calls).toEqual([['/items/media/7', { fields: ['titleDe', 'titleOriginal', 'titleOriginalRomanized'] }]]);
	});

	it('goes over the wire with the bracketed fields and the key', async () => {
		const { page } = await prepared();
		expect(content.sent).toEqual([
			{
				method: 'GET',
				path: '/items/media/4711',
				query: 'fields%5B0%5D=titleDe&fields%5B1%5D=titleOriginal&fields%5B2%5D=titleOriginalRomanized',
				body: undefined,
				authorization: `Bearer ${KEY}`
			}
		]);
		expect(page.lookup).toEqual({ state: 'found', mediaId: 4711, titles: 'Moby Dick / Moby-Dick' });
	});

	it.each<[string, MediaIdField]>([
		['emptied', null],
		['zero', 0],
		['a fraction', 4711.5]
	])('a field %s is not found without a request', async (_case, field) => {
		const { page } = await prepared();
		content.sent.length = 0;
		page.mediaId = field;
		const lookup = page.lookupMediaTitle();
		expect(page.lookup).toEqual({ state: 'not-found' });
		await lookup;
		expect(content.sent).toEqual([]);
	});

	it('shows "loading" until the answer, and a changed id is looked up again', async () => {
		const { page } = await prepared();
		const release = content.hold((r) => r.path === '/items/media/12');
		page.mediaId = 12;
		const lookup = page.lookupMediaTitle();
		expect(page.lookup).toEqual({ state: 'loading' });
		release();
		await lookup;
		expect(page.lookup).toEqual({ state: 'found', mediaId: 12, titles: 'Die Insel' });
	});

	it('an answer that arrives after a later lookup has ended does not replace it', async () => {
		const { page } = await prepared();
		const release = content.hold((r) => r.path === '/items/media/12');
		page.mediaId = 12;
		const slow = page.lookupMediaTitle();
		page.mediaId = 4711;
		await page.lookupMediaTitle();
		release();
		await slow;
		expect(page.lookup).toEqual({ state: 'found', mediaId: 4711, titles: 'Moby Dick / Moby-Dick' });
	});
});

describe('what the editor enters by hand', () => {
	it('shows only metadata with a value and flags that are set, in document order', () => {
		const doc = kzvDocument({
			metadata: [meta('Sender', 'Kanal 5'), meta('Jahr', ''), meta('Format', null), meta('Länge', '0')],
			flags: [flag('Kinofassung', true), flag('Gekürzt', false), flag('Untertitel', true)]
		});
		expect(visibleMetadata(doc).map((m) => m.key)).toEqual(['Sender', 'Länge']);
		expect(activeFlags(doc).map((f) => f.flag)).toEqual(['Kinofassung', 'Untertitel']);
	});
});

describe('taking the dropped file', () => {
	it('reads the file, fills the media id and looks its titles up', async () => {
		const { page, reads } = model({ '/e/moby.kzv': mobyDick() });
		page.reject('Nur .kzv Dateien sind erlaubt.');
		const intake = page.intake('/e/moby.kzv');
		expect([page.pageState, page.intakeError]).toEqual(['parsing', null]);
		await intake;
		expect(reads).toEqual(['/e/moby.kzv']);
		expect([page.pageState, page.mediaId, page.lookup.state]).toEqual(['preparation', 4711, 'loading']);
		expect(page.document).toEqual(mobyDick());
		await settle();
		expect(page.lookup.state).toBe('found');
	});

	it('a document without a media id leaves the field empty and is not found at once', async () => {
		const { page } = await prepared(kzvDocument());
		expect(page.mediaId).toBeNull();
		expect(page.lookup).toEqual({ state: 'not-found' });
		expect(content.sent).toEqual([]);
	});

	it.each<[string, unknown, string]>([
		['a file that cannot be read', () => 'forbidden path: /e/x.kzv', 'Die KZV-Datei konnte nicht gelesen werden: Die Datei konnte nicht geöffnet werden.'],
		[
			'bytes that are no MessagePack value',
			() => new KzvDecodeError(false, new RangeError('Insufficient data')),
			'Die KZV-Datei konnte nicht gelesen werden: Die Datei ist unvollständig oder beschädigt.'
		],
		['a number', 42, 'Die Datei enthält kein KZV-Dokument.'],
		['a list', [1, 2], 'Die Datei enthält kein KZV-Dokument.'],
		['a map without the lists', { mediaId: 4711 }, 'Die Datei enthält kein KZV-Dokument.'],
		['a list of the wrong entries', { ...kzvDocument(), studios: [{ name: 'x' }] }, 'Die Datei enthält kein KZV-Dokument.']
	])('%s goes back to the drop zone with the reason and builds nothing', async (_case, file, message) => {
		const { page } = model({ '/e/x.kzv': file, '/e/gut.kzv': mobyDick() });
		await page.intake('/e/x.kzv');
		expect([page.pageState, page.intakeError, page.document, page.intakeAttempt]).toEqual(['file-select', message, null, 1]);
		page.prepareImport();
		expect(page.importer).toBeNull();
		// The next good file is taken.
		await page.intake('/e/gut.kzv');
		expect([page.pageState, page.intakeError, page.mediaId]).toEqual(['preparation', null, 4711]);
	});

	describe('a file that the reader refuses', () => {
		const LEAD = 'Die KZV-Datei konnte nicht gelesen werden: ';
		const OPEN = 'Die Datei konnte nicht geöffnet werden.';
		const DAMAGED = 'Die Datei ist unvollständig oder beschädigt.';
		const bytes = (hex: string) => new Uint8Array(hex.split(' ').map((b) => parseInt(b, 16)));
		const moby = encodeKzvDocument(mobyDick());
		const missing = 'failed to open file at path: /e/x.kzv with error: No such file or directory (os error 2)';

		// What the file-access service does for the path, the German reason, and the technical
		// text that must reach the console.
		it.each<[string, () => Promise<Uint8Array>, string, string | RegExp]>([
			['a file the host cannot open', () => Promise.reject(missing), OPEN, missing],
			[
				'a folder the host cannot read',
				() => Promise.reject('failed to read file as text at path: /e/x.kzv with error: Is a directory (os error 21)'),
				OPEN,
				'Is a directory (os error 21)'
			],
			['a bridge that fails', () => Promise.reject(new TypeError('Load failed')), OPEN, 'Load failed'],
			['an empty file', async () => new Uint8Array(), 'Die Datei ist leer.', 'Offset is outside the bounds of the DataView'],
			['a document without its last bytes', async () => moby.subarray(0, moby.length - 3), DAMAGED, 'Insufficient data'],
			['a document followed by one more byte', async () => new Uint8Array([...moby, 0xc0]), DAMAGED, /Extra 1 of \d+ byte/],
			// The decoder says the same of these as of an empty file; only the length tells them apart.
			['random bytes', async () => bytes('de ad be ef 13 37 00 ff'), DAMAGED, 'Offset is outside the bounds of the DataView'],
			['the reserved byte 0xc1', async () => bytes('c1'), DAMAGED, 'Unrecognized type byte: 0xc1'],
			['a map key that is nil', async () => bytes('81 c0 01'), DAMAGED, 'The type of key must be string or number']
		])('%s is named in German and logged as it is', async (_case, read, reason, logged) => {
			vi.mocked(readFile).mockReset().mockImplementation((path) => (path === '/e/gut.kzv' ? Promise.resolve(moby) : read()));
			const log = vi.spyOn(console, 'error').mockImplementation(() => {});
			try {
				const { page } = model({}, { readDocument: readKzvFile });
				await page.intake('/e/x.kzv');
				expect([page.pageState, page.intakeError, page.intakeAttempt]).toEqual(['file-select', LEAD + reason, 1]);
				expect(log).toHaveBeenCalledTimes(1);
				expect(log.mock.calls[0].map(String).join(' ')).toMatch(logged);

				await page.intake('/e/gut.kzv');
				expect([page.pageState, page.intakeError, page.mediaId]).toEqual(['preparation', null, 4711]);
			} finally {
				log.mockRestore();
			}
		});
	});

	it('a second file dropped while the first is read, or afterwards, changes nothing', async () => {
		let finish!: () => void;
		const first = kzvDocument({ mediaId: 12 });
		const reads: string[] = [];
		const { page } = model(
			{},
			{
				readDocument: (path) => {
					reads.push(path);
					return path === '/e/eins.kzv' ? new Promise((r) => (finish = () => r(first))) : Promise.resolve(mobyDick());
				}
			}
		);
		const one = page.intake('/e/eins.kzv');
		await page.intake('/e/zwei.kzv');
		page.reject('Bitte nur eine Datei gleichzeitig hochladen.');
		finish();
		await one;
		await page.intake('/e/zwei.kzv');
		await settle();
		expect(reads).toEqual(['/e/eins.kzv']);
		expect([page.pageState, page.document, page.mediaId, page.intakeError]).toEqual(['preparation', first, 12, null]);
		expect(page.lookup).toEqual({ state: 'found', mediaId: 12, titles: 'Die Insel' });
		expect(content.sent.map(route)).toEqual(['GET /items/media/12']);
	});
});

describe('"Weiter"', () => {
	it.each<[string, boolean, MediaIdField, 'loading' | 'found' | 'not-found' | 'empty', boolean]>([
		['ticked, record found', true, 4711, 'found', true],
		['not ticked', false, 4711, 'found', false],
		['ticked, still searching', true, 4711, 'loading', false],
		['ticked, not found', true, 4711, 'not-found', false],
		['ticked, found without titles', true, 4711, 'empty', false],
		['ticked, the field edited since the lookup', true, 12, 'found', false]
	])('%s: %s', async (_case, confirmed, field, lookup, enabled) => {
		const { page } = await prepared();
		page.lookup =
			lookup === 'found'
				? { state: 'found', mediaId: 4711, titles: 'Moby Dick' }
				: lookup === 'empty'
					? { state: 'found', mediaId: 4711, titles: '' }
					: { state: lookup };
		page.mediaId = field;
		page.confirmed = confirmed;
		expect(page.canContinue).toBe(enabled);
		page.prepareImport();
		expect(page.pageState).toBe(enabled ? 'importing' : 'preparation');
	});

	it('builds the plan for the media id, the document and the key, and sends nothing', async () => {
		const { page, made } = await prepared();
		const doc = page.document;
		page.mediaId = '4711';
		page.confirmed = true;
		content.sent.length = 0;
		page.prepareImport();
		expect(made).toEqual([[4711, doc, KEY]]);
		expect(made[0][1]).toBe(doc);
		expect(page.steps.map((s) => [s.label, s.status])).toEqual([
			['Person anlegen: Ole Brandt', 'pending'],
			['Benannte Rolle anlegen: Kapitän Ahab (Björn Krämer)', 'pending'],
			['Benannte Rolle anlegen: Ishmael (Ole Brandt)', 'pending'],
			['Crew-Eintrag anlegen: Ole Brandt als Dialogbuch', 'pending'],
			['Medien-Timestamp aktualisieren', 'pending']
		]);
		expect([page.pageState, page.runState]).toEqual(['importing', 'pending']);
		expect(content.sent).toEqual([]);
	});
});

describe('the run', () => {
	const statuses = (steps: ImportStep[]) => steps.map((s) => s.status);

	async function importing(doc: KzvDocument) {
		const m = await prepared(doc);
		m.page.confirmed = true;
		m.page.prepareImport();
		content.sent.length = 0;
		vi.useFakeTimers();
		return m;
	}

	const cast = () =>
		kzvDocument({
			mediaId: 4711,
			namedRoles: [
				namedRole('Kapitän Ahab', { germanVoice: 'Björn Krämer', personLink: 4, personLinkName: 'Björn Krämer' }),
				namedRole('Starbuck', { germanVoice: 'Lena Schäfer', personLink: 2, personLinkName: 'Lena Schäfer' }),
				namedRole('Erzähler')
			],
			ensembleRoles: [ensembleEntry('Nesrin')],
			crewRoles: [crewEntry('Tonmeister', { person: 'Nesrin' })]
		});

	it('shows the steps as of the last tick and ends in "errors" when the server refuses a role record', async () => {
		const { page } = await importing(cast());
		const release = content.hold((r) => r.path === '/items/media_person');
		content.refuse((r) => r.path === '/items/media_person' && (r.body as { person_id: number }).person_id === 2, 400, 'Invalid payload.');
		page.runImport();
		expect(page.runState).toBe('ongoing');
		await vi.advanceTimersByTimeAsync(REFRESH_MS);
		// The person is made; the first role record waits for its answer.
		expect(statuses(page.steps)).toEqual(['completed', 'inProgress', 'pending', 'pending', 'pending', 'pending', 'pending']);
		release();
		await vi.advanceTimersByTimeAsync(REFRESH_MS - 1);
		expect(page.steps[1].status).toBe('inProgress'); // until the next tick
		await vi.advanceTimersByTimeAsync(1);
		expect(statuses(page.steps)).toEqual(['completed', 'completed', 'failed', 'failed', 'completed', 'completed', 'completed']);
		expect(page.steps.map((s) => (s.data as { error?: string }).error)).toEqual([
			undefined,
			undefined,
			'Error 400: Invalid payload.',
			'Keine Person verlinkt',
			undefined,
			undefined,
			undefined
		]);
		expect(page.runState).toBe('errors');
		expect(content.sent.map(route)).toEqual([
			'POST /items/person',
			'POST /items/media_person',
			'POST /items/media_person',
			'POST /items/media_person_1',
			'POST /items/media_person_2',
			'PATCH /items/media/4711'
		]);
		expect(content.sent.every((r) => r.authorization === `Bearer ${KEY}`)).toBe(true);
		// The timer has stopped: later ticks change nothing.
		const shown = page.steps;
		await vi.advanceTimersByTimeAsync(REFRESH_MS * 4);
		expect(page.steps).toBe(shown);
	});

	it('ends in "success" when every step went through, and starts only once', async () => {
		const doc = cast();
		doc.namedRoles.pop();
		const { page } = await importing(doc);
		page.runImport();
		page.runImport();
		await vi.advanceTimersByTimeAsync(REFRESH_MS);
		expect(page.runState).toBe('success');
		expect(statuses(page.steps).every((s) => s === 'completed')).toBe(true);
		expect(content.sent.map(route)).toEqual([
			'POST /items/person',
			'POST /items/media_person',
			'POST /items/media_person',
			'POST /items/media_person_1',
			'POST /items/media_person_2',
			'PATCH /items/media/4711'
		]);
		// The new person's id went into both entries that waited for it.
		expect(content.sent.slice(3, 5).map((r) => (r.body as { person_id: number }).person_id)).toEqual([100, 100]);
	});

	it('a run whose only failures are unlinked entries still runs every other step', async () => {
		const doc = kzvDocument({
			mediaId: 4711,
			namedRoles: [namedRole('Erzähler'), namedRole('Pip', { personLink: 7, personLinkName: 'Sören Lüdtke' })],
			crewRoles: [crewEntry('Tonmeister')]
		});
		const { page } = await importing(doc);
		page.runImport();
		await vi.advanceTimersByTimeAsync(REFRESH_MS);
		expect(statuses(page.steps)).toEqual(['failed', 'completed', 'failed', 'completed']);
		expect(page.runState).toBe('errors');
		expect(content.sent.map(route)).toEqual(['POST /items/media_person', 'PATCH /items/media/4711']);
	});
});
