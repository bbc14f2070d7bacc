import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Database from '#host-api/sql.ts';
import { installHostDouble, type HostDouble } from './host-double.ts';
import { CREATE_PEOPLE_TABLE, INSERT_PERSON, SEARCH_PEOPLE, SELECT_EXACT_NAME, SELECT_NAME_IN_NAMES, closeAllDatabases, openPeopleDatabase, peopleDatabasePath } from './database.ts';
import { findPersonByName, searchPeople } from './lookup.ts';

let host: HostDouble;
let db: Database;
let log: ReturnType<typeof spyOnLog>;
const spyOnLog = () => vi.spyOn(console, 'log').mockImplementation(() => {});

// A small directory: ids are chosen so that the lower id is the one that must lose.
const people: [number, string, string][] = [
	[3, 'Anna Weber', 'Anna Weber;Anni Weber-Lang'],
	[5, 'Björn Krämer', 'Björn Krämer'],
	[8, 'Weber', 'Weber'],
	[10, 'Lena Schäfer-Braun', 'Lena Schäfer;Lena Schäfer-Braun'],
	[12, 'Ömer Yıldız', 'Ömer Yıldız'],
	[15, 'Jo_Ann Smith', 'Jo_Ann Smith'],
	[16, 'JoXAnn Smith', 'Joyce Smith;JoXAnn Smith'],
	[20, '100% Stimme', 'Hundert Prozent']
];

async function seed(rows: [number, string, string][]) {
	await db.execute(CREATE_PEOPLE_TABLE);
	for (const [id, primaryName, names] of rows) await db.execute(INSERT_PERSON, [id, primaryName, names, 0, 0, 0]);
}

beforeEach(async () => {
	host = installHostDouble();
	db = await openPeopleDatabase();
	log = spyOnLog();
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

describe('peopleDatabasePath and openPeopleDatabase', () => {
	it('joins the application data directory with kelvaro.db and loads that address', async () => {
		expect(await peopleDatabasePath()).toBe(host.dbPath);
		expect(db.path).toBe(`sqlite:${host.dbPath}`);
		expect(host.calls.slice(0, 3)).toEqual([
			{ cmd: 'plugin:path|resolve_directory', args: { directory: 14 } },
			{ cmd: 'plugin:path|join', args: { paths: [host.dataDir, 'kelvaro.db'] } },
			{ cmd: 'plugin:sql|load', args: { db: `sqlite:${host.dbPath}` } }
		]);
	});

	it('closes every open database, not only the person database', async () => {
		await Database.load('sqlite:anderes.db');
		expect(host.openAddresses()).toHaveLength(2);
		expect(await closeAllDatabases()).toBe(true);
		expect(host.calls.at(-1)).toEqual({ cmd: 'plugin:sql|close', args: {} });
		expect(host.openAddresses()).toEqual([]);
	});
});

describe('findPersonByName', () => {
	beforeEach(() => seed(people));

	it.each([
		['an exact primary name over a lower id whose names hold it', 'Weber', { id: 8, primaryName: 'Weber' }],
		['an exact match that differs in case falls back to the names', 'weber', { id: 3, primaryName: 'Anna Weber' }],
		['a name found only inside the names', 'Lena Schäfer', { id: 10, primaryName: 'Lena Schäfer-Braun' }],
		['inside the names, case ignored for A to Z', 'anni weber', { id: 3, primaryName: 'Anna Weber' }],
		['an umlaut matches only itself, not its other case', 'bjÖrn krÄmer', { id: null, primaryName: null }],
		['an upper-case umlaut is another letter', 'BJöRN KRäMER', { id: 5, primaryName: 'Björn Krämer' }],
		['an underscore matches any one character', 'Jo_Ann', { id: 15, primaryName: 'Jo_Ann Smith' }],
		['an underscore finds another person first when its id is lower', 'o_ce', { id: 16, primaryName: 'JoXAnn Smith' }],
		['a percent sign matches any run of characters', 'Anna%Lang', { id: 3, primaryName: 'Anna Weber' }],
		['nobody', 'Sören Lüdtke', { id: null, primaryName: null }]
	])('%s', async (_case, name, expected) => {
		expect(await findPersonByName(name, db)).toEqual(expected);
	});

	it('sends the exact query first and the names query only when it found nobody', async () => {
		host.calls.length = 0;
		await findPersonByName('Weber', db);
		await findPersonByName('Schäfer', db);
		expect(host.calls.map((c) => [c.args.query, c.args.values])).toEqual([
			[SELECT_EXACT_NAME, ['Weber']],
			[SELECT_EXACT_NAME, ['Schäfer']],
			[SELECT_NAME_IN_NAMES, ['%Schäfer%']]
		]);
		expect(log).toHaveBeenCalledWith('Direct match found:', { id: 8, primaryName: 'Weber' });
		expect(log).toHaveBeenCalledTimes(1);
	});

	it.each([[''], [null], [undefined]])('gives nobody for %j without a query', async (name) => {
		host.calls.length = 0;
		expect(await findPersonByName(name, db)).toEqual({ id: null, primaryName: null });
		expect(host.calls).toEqual([]);
	});

	it('fails with the SQL service text when the table is missing', async () => {
		const empty = await Database.load('sqlite:leer.db');
		await expect(findPersonByName('Weber', empty)).rejects.toMatch(/^error returned from database: \(code: 1\) no such table: people/);
	});
});

describe('searchPeople', () => {
	it('gives the first 15 persons by id for an empty text, and 15 of 20 matches', async () => {
		const rows: [number, string, string][] = Array.from({ length: 30 }, (_, i) => {
			const id = 100 - i * 3;
			return [id, i % 3 === 0 ? `Sprecher ${id}` : `Person ${id}`, i % 3 === 1 ? `Sprecherin ${id}` : `X ${id}`];
		});
		await seed(rows);
		const all = await searchPeople('', db);
		expect(all.map((r) => r.id)).toEqual(rows.map((r) => r[0]).sort((a, b) => a - b).slice(0, 15));
		const matching = await searchPeople('sprecher', db);
		expect(matching).toHaveLength(15);
		const expected = rows
			.filter(([, p, n]) => p.startsWith('Sprecher') || n.startsWith('Sprecher'))
			.map((r) => r[0])
			.sort((a, b) => a - b);
		expect(expected).toHaveLength(20);
		expect(matching.map((r) => r.id)).toEqual(expected.slice(0, 15));
		expect(Object.keys(matching[0])).toEqual(['id', 'primaryName', 'names']);
	});

	it('finds a text in the primary name or the names, with the same pattern for both', async () => {
		await seed(people);
		host.calls.length = 0;
		expect(await searchPeople('Schäfer', db)).toEqual([{ id: 10, primaryName: 'Lena Schäfer-Braun', names: 'Lena Schäfer;Lena Schäfer-Braun' }]);
		expect((await searchPeople('prozent', db)).map((r) => r.id)).toEqual([20]);
		expect(host.calls[0].args).toEqual({ db: db.path, query: SEARCH_PEOPLE, values: ['%Schäfer%', '%Schäfer%'] });
	});
});
