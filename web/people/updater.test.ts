import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { writeFileSync } from 'node:fs';
import { contentDouble, restClientFor, type ContentDouble } from './content-double.ts';

const server = vi.hoisted(() => ({ current: undefined as unknown as ContentDouble }));
vi.mock('#content/rest.ts', () => ({
	createRestClient: (key?: string) => restClientFor(() => server.current, key)
}));

import { installHostDouble, type HostDouble } from './host-double.ts';
import { CREATE_METADATA_TABLE, CREATE_PEOPLE_TABLE, INSERT_METADATA, INSERT_PERSON } from './database.ts';
import { PeopleDatabaseUpdater, namesText, type PersonPageItem } from './updater.ts';

let host: HostDouble;

beforeEach(() => {
	host = installHostDouble();
	server.current = contentDouble();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

function person(id: number, name = `Person ${id}`, extra: Partial<PersonPageItem> = {}): PersonPageItem {
	return { id, name, names: [{ firstName: 'Vorname', lastName: `Nachname${id}` }], ...extra };
}

function persons(count: number): PersonPageItem[] {
	return Array.from({ length: count }, (_, i) => person(i + 1));
}

function storedRows() {
	const db = host.openFile();
	try {
		return db.prepare('SELECT id, typeof(id) AS idType, primaryName, names, namedRoles, ensembleRoles, crew FROM people').all();
	} finally {
		db.close();
	}
}

function metadataRows() {
	const db = host.openFile();
	try {
		return db.prepare('SELECT fetchedAt FROM metadata').all();
	} finally {
		db.close();
	}
}

const pageOffsets = () =>
	server.current.requests.filter((r) => r.query && 'offset' in r.query).map((r) => r.query!.offset);

async function rebuild(key = 'geheim') {
	const updater = new PeopleDatabaseUpdater();
	await updater.start(key);
	// The final close is not awaited by the rebuild; let it land before looking at the pools.
	await new Promise((resolve) => setTimeout(resolve, 0));
	return updater;
}

describe('PeopleDatabaseUpdater rebuild', () => {
	it('sends exactly the commands and statements of a rebuild, in order', async () => {
		server.current.persons = [
			person(7, 'Björn Krämer', {
				names: [{ firstName: 'Björn', lastName: 'Krämer' }],
				namedRoles: [1, 2, 3],
				ensembleRoles: [4],
				crew: null
			}),
			person(3, 'Lena Schäfer', { names: [], namedRoles: undefined, ensembleRoles: [], crew: [9, 9] })
		];
		const updater = await rebuild('mein-schluessel');
		expect(updater.getStatus()).toBe('completed');
		const address = `sqlite:${host.dbPath}`;
		expect(host.calls).toEqual([
			{ cmd: 'plugin:path|resolve_directory', args: { directory: 14 } },
			{ cmd: 'plugin:path|join', args: { paths: [host.dataDir, 'kelvaro.db'] } },
			{ cmd: 'plugin:fs|exists', args: { path: host.dbPath, options: undefined } },
			{ cmd: 'plugin:sql|load', args: { db: address } },
			{ cmd: 'plugin:sql|execute', args: { db: address, query: CREATE_PEOPLE_TABLE, values: [] } },
			{ cmd: 'plugin:sql|execute', args: { db: address, query: CREATE_METADATA_TABLE, values: [] } },
			{ cmd: 'plugin:sql|execute', args: { db: address, query: INSERT_PERSON, values: [7, 'Björn Krämer', 'Björn Krämer', 3, 1, 0] } },
			{ cmd: 'plugin:sql|execute', args: { db: address, query: INSERT_PERSON, values: [3, 'Lena Schäfer', '', 0, 0, 2] } },
			{ cmd: 'plugin:sql|execute', args: { db: address, query: INSERT_METADATA, values: [] } },
			{ cmd: 'plugin:sql|close', args: {} }
		]);
		expect(server.current.requests).toEqual([
			{ method: 'GET', path: '/items/person', query: { aggregate: { countDistinct: 'id' } }, body: undefined, key: 'mein-schluessel' },
			{ method: 'GET', path: '/items/person', query: { fields: ['*'], limit: 500, offset: 0 }, body: undefined, key: 'mein-schluessel' }
		]);
		expect(host.openAddresses()).toEqual([]);
	});

	it('creates the tables with the statements as given, line by line', () => {
		expect(CREATE_PEOPLE_TABLE.split('\n')).toEqual([
			'CREATE TABLE IF NOT EXISTS people (',
			'  id INTEGER PRIMARY KEY,',
			'  primaryName TEXT NOT NULL,',
			'  names TEXT,',
			'  namedRoles INTEGER DEFAULT 0,',
			'  ensembleRoles INTEGER DEFAULT 0,',
			'  crew INTEGER DEFAULT 0',
			');'
		]);
		expect(CREATE_METADATA_TABLE.split('\n')).toEqual([
			'CREATE TABLE IF NOT EXISTS metadata (',
			'  fetchedAt DATETIME DEFAULT CURRENT_TIMESTAMP',
			');'
		]);
	});

	it('stores ids and counts as integers and writes one metadata row in UTC text form', async () => {
		server.current.persons = [person(42, 'Grete Müller', { namedRoles: [1], crew: [1, 2] })];
		await rebuild();
		expect(storedRows()).toEqual([
			{ id: 42, idType: 'integer', primaryName: 'Grete Müller', names: 'Vorname Nachname42', namedRoles: 1, ensembleRoles: 0, crew: 2 }
		]);
		const meta = metadataRows();
		expect(meta).toHaveLength(1);
		expect(meta[0].fetchedAt).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
	});

	it.each([
		[0, []],
		[1, [0]],
		[500, [0]],
		[501, [0, 500]],
		[1001, [0, 500, 1000]]
	])('asks for the pages that %i counted persons need, one after another', async (count, offsets) => {
		server.current.persons = persons(count);
		let inFlight = 0;
		let overlapped = false;
		server.current.before = async () => {
			if (++inFlight > 1) overlapped = true;
			await Promise.resolve();
			inFlight--;
		};
		const updater = await rebuild();
		expect(pageOffsets()).toEqual(offsets);
		expect(overlapped).toBe(false);
		expect(updater.getStatus()).toBe('completed');
		expect(updater.getProgress()).toEqual({ progress: count, goal: count });
		expect(storedRows()).toHaveLength(count);
	});

	it('completes at once for an empty server: no page, an empty table, goal 0', async () => {
		const updater = await rebuild();
		expect(updater.getStatus()).toBe('completed');
		expect(pageOffsets()).toEqual([]);
		expect(updater.getProgress()).toEqual({ progress: 0, goal: 0 });
		expect(storedRows()).toEqual([]);
		expect(metadataRows()).toHaveLength(1);
	});

	it('lets progress pass the goal when the pages hold more persons than were counted', async () => {
		server.current.persons = persons(700);
		server.current.count = 600;
		const updater = await rebuild();
		expect(pageOffsets()).toEqual([0, 500]);
		expect(updater.getProgress()).toEqual({ progress: 700, goal: 600 });
		expect(updater.getStatus()).toBe('completed');
	});

	it('takes a count that the server sends as decimal text', async () => {
		server.current.persons = persons(3);
		server.current.count = '3';
		const updater = await rebuild();
		expect(updater.getProgress()).toEqual({ progress: 3, goal: 3 });
	});

	it('shows the current status and progress at every moment of the run', async () => {
		server.current.persons = persons(3);
		const updater = new PeopleDatabaseUpdater();
		expect(updater.getStatus()).toBe('idle');
		expect(updater.getProgress()).toEqual({ progress: 0, goal: 0 });
		expect(Object.keys(updater)).toEqual(['status', 'dbPath', 'rest', 'goalCount', 'progress', 'db']);
		const seen: string[] = [];
		host.failWhen((cmd, args) => {
			if (cmd === 'plugin:sql|execute' && args.query === INSERT_PERSON) {
				seen.push(`${updater.getStatus()} ${updater.getProgress().progress}/${updater.getProgress().goal}`);
			}
			return undefined;
		});
		server.current.before = (req) => {
			if (req.query && 'aggregate' in req.query) seen.push(`count ${JSON.stringify(updater.getProgress())}`);
		};
		const running = updater.start('geheim');
		expect(updater.getStatus()).toBe('in-progress');
		await running;
		expect(seen).toEqual([
			'count {"progress":0,"goal":0}',
			'in-progress 0/3',
			'in-progress 1/3',
			'in-progress 2/3'
		]);
		expect(updater.dbPath).toBe(host.dbPath);
		expect(updater.rest?.accessToken).toBe('geheim');
	});

	it('removes an existing kelvaro.db first, after closing the pools still open on it', async () => {
		// A complete earlier directory, still held open by another user's pool.
		server.current.persons = [person(1, 'Alt')];
		await rebuild();
		await host.bridge.host.invoke('plugin:sql|load', { db: `sqlite:${host.dbPath}` });
		host.calls.length = 0;

		server.current = contentDouble([person(2, 'Neu')]);
		const updater = await rebuild();
		expect(updater.getStatus()).toBe('completed');
		const cmds = host.calls.map((c) => c.cmd);
		expect(cmds.slice(0, 7)).toEqual([
			'plugin:path|resolve_directory',
			'plugin:path|join',
			'plugin:fs|exists',
			'plugin:sql|close',
			'plugin:fs|remove',
			'plugin:sql|load',
			'plugin:sql|execute'
		]);
		expect(host.calls[4].args).toEqual({ path: host.dbPath, options: undefined });
		expect(storedRows().map((r) => r.primaryName)).toEqual(['Neu']);
		expect(metadataRows()).toHaveLength(1);
	});

	it('removes a file that is no database at all', async () => {
		writeFileSync(host.dbPath, 'kein SQLite');
		server.current.persons = [person(5)];
		const updater = await rebuild();
		expect(updater.getStatus()).toBe('completed');
		expect(storedRows()).toHaveLength(1);
	});

	it('runs once: a second start of the same updater sends nothing', async () => {
		server.current.persons = persons(2);
		const updater = await rebuild();
		const calls = host.calls.length;
		await updater.start('geheim');
		expect(host.calls.length).toBe(calls);
		expect(updater.getStatus()).toBe('completed');
	});
});

describe('PeopleDatabaseUpdater failures', () => {
	const address = () => `sqlite:${host.dbPath}`;
	const cases: [string, (h: HostDouble, s: ContentDouble) => void, number][] = [
		[
			'the removal of the old file',
			(h) => {
				writeFileSync(h.dbPath, '');
				h.failWhen((cmd) => (cmd === 'plugin:fs|remove' ? 'failed to remove path: kelvaro.db: busy' : undefined));
			},
			0
		],
		[
			'the load',
			(h) => h.failWhen((cmd) => (cmd === 'plugin:sql|load' ? 'error returned from database: (code: 14) unable to open database file' : undefined)),
			0
		],
		[
			'a repeated id',
			(_h, s) => {
				s.persons = [person(1), person(2), person(1), person(3)];
			},
			2
		],
		[
			'a person without a primary name',
			(_h, s) => {
				s.persons = [person(1), { id: 2, names: [] } as unknown as PersonPageItem];
			},
			1
		],
		[
			'an answer without a count',
			(_h, s) => {
				s.persons = persons(2);
				s.count = null;
			},
			0
		],
		[
			'a page request in the middle',
			(_h, s) => {
				s.persons = persons(1200);
				s.before = (req) => {
					if (req.query?.offset === 500) throw new Error('Error 503: Service Unavailable');
				};
			},
			500
		],
		[
			'the metadata row',
			(h, s) => {
				s.persons = persons(2);
				h.failWhen((cmd, args) => (args.query === INSERT_METADATA ? 'error returned from database: (code: 13) database or disk is full' : undefined));
			},
			2
		]
	];

	it.each(cases)('fails on %s, keeps what was stored and closes its own pool', async (_name, arrange, stored) => {
		arrange(host, server.current);
		const updater = await rebuild();
		expect(updater.getStatus()).toBe('failed');
		expect(updater.getProgress().progress).toBe(stored);
		expect(host.openAddresses()).toEqual([]);
		const ownCloses = host.calls.filter((c) => c.cmd === 'plugin:sql|close' && 'db' in c.args).map((c) => c.args);
		expect(ownCloses).toEqual(updater.db ? [{ db: address() }] : []);
	});

	it('stops at the failing page: no later page is asked for and no metadata row is written', async () => {
		server.current.persons = persons(1600);
		server.current.before = (req) => {
			if (req.query?.offset === 500) throw new Error('Error 500: Internal Server Error');
		};
		const updater = await rebuild();
		expect(updater.getStatus()).toBe('failed');
		expect(pageOffsets()).toEqual([0, 500]);
		expect(storedRows()).toHaveLength(500);
		expect(metadataRows()).toEqual([]);
	});

	it('lets a later rebuild start clean after a failure', async () => {
		server.current.persons = persons(900);
		server.current.before = (req) => {
			if (req.query?.offset === 500) throw new Error('Error 500: Internal Server Error');
		};
		expect((await rebuild()).getStatus()).toBe('failed');

		server.current = contentDouble(persons(900).map((p) => ({ ...p, name: `${p.name} neu` })));
		const again = await rebuild();
		expect(again.getStatus()).toBe('completed');
		const rows = storedRows();
		expect(rows).toHaveLength(900);
		expect(rows.every((r) => String(r.primaryName).endsWith(' neu'))).toBe(true);
		expect(metadataRows()).toHaveLength(1);
	});
});

describe('namesText', () => {
	it.each([
		['first and last name', [{ firstName: 'Lea', lastName: 'von Arnsberg' }], 'Lea von Arnsberg'],
		['a first name alone and a last name alone', [{ firstName: 'Nesrin' }, { firstName: '', lastName: 'Yıldız' }], 'Nesrin;Yıldız'],
		['a name with neither part between two', [{ firstName: 'A', lastName: 'B' }, {}, { lastName: 'C' }], 'A B;;C'],
		['a name with neither part at the start', [{ firstName: null, lastName: '' }, { firstName: 'X' }], ';X'],
		['a name with neither part at the end', [{ lastName: 'Y' }, { firstName: '' }], 'Y;'],
		['blanks inside parts kept as they are', [{ firstName: ' Anna ', lastName: 'Maria  Weber' }], ' Anna  Maria  Weber'],
		['no names', [], ''],
		['an absent list', undefined, '']
	])('%s', (_name, names, text) => {
		expect(namesText(names)).toBe(text);
	});
});
