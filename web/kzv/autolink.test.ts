import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { installHostDouble, type HostDouble } from '#people/host-double.ts';
import { CREATE_PEOPLE_TABLE, INSERT_PERSON } from '#people/database.ts';
import { autoLinkPeople } from './autolink.ts';
import { loadTsvFile } from './load.ts';
import { parseTsv } from './tsv.ts';
import { emptyKzvDocument, type KzvDocument } from './types.ts';

const fixture = join(import.meta.dirname, 'testdata', 'verlinkung.tsv');

// The directory the fixture is linked against. Lower ids hold the names that must lose.
const directory: [number, string, string][] = [
	[1, 'Björn Krämer-Holt', 'Björn Krämer;Björn Krämer-Holt'],
	[2, 'Lena Schäfer', 'Lena Schäfer'],
	[4, 'Björn Krämer', 'Björn Krämer'],
	[6, 'Käthe von Arnsberg', 'Käthe von Arnsberg'],
	[7, 'Sören Lüdtke', 'Sören Lüdtke;Sören L.'],
	[9, 'Grete Müller-Lang', 'Grete Müller;Grete Müller-Lang'],
	[11, 'Ömer Yıldız', 'Ömer Yıldız'],
	[14, 'Maria Lindqvist', 'Maria Lindqvist']
];

let host: HostDouble;
let log: ReturnType<typeof spyOnLog>;
const spyOnLog = () => vi.spyOn(console, 'log').mockImplementation(() => {});

function seed(rows: [number, string, string][]) {
	const db = host.openFile();
	db.exec(CREATE_PEOPLE_TABLE);
	const insert = db.prepare(INSERT_PERSON);
	for (const [id, name, names] of rows) insert.run(id, name, names, 0, 0, 0);
	db.close();
}

const links = (doc: KzvDocument) => ({
	namedRoles: doc.namedRoles.map((e) => [e.germanVoice, e.personLink, e.personLinkName]),
	ensembleRoles: doc.ensembleRoles.map((e) => [e.germanVoice, e.personLink, e.personLinkName]),
	crewRoles: doc.crewRoles.map((e) => [e.person, e.personLink, e.personLinkName])
});

beforeEach(() => {
	host = installHostDouble();
	log = spyOnLog();
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

describe('loadTsvFile', () => {
	it('reads, parses and links a cast list against the directory', async () => {
		seed(directory);
		const doc = await loadTsvFile(fixture);
		expect(doc.mediaId).toBe(0x1a2b);
		expect(links(doc)).toEqual({
			namedRoles: [
				['Björn Krämer', 4, 'Björn Krämer'],
				['Lena Schäfer', 2, 'Lena Schäfer'],
				['Grete Müller', 9, 'Grete Müller-Lang'],
				['Ole Brandt', null, null],
				['', null, null],
				['sören lüdtke', 7, 'Sören Lüdtke']
			],
			ensembleRoles: [
				['Ömer Yıldız', 11, 'Ömer Yıldız'],
				['Björn Krämer', 4, 'Björn Krämer']
			],
			crewRoles: [
				['Käthe von Arnsberg', 6, 'Käthe von Arnsberg'],
				['Mar_a Lindqvist', 14, 'Maria Lindqvist'],
				[null, null, null],
				['Ole Brandt', null, null]
			]
		});
		// Everything but the links is what the parser gives.
		const parsed = parseTsv(readFileSync(fixture, 'utf8'));
		expect({ ...doc, namedRoles: [], ensembleRoles: [], crewRoles: [] }).toEqual({
			...parsed,
			namedRoles: [],
			ensembleRoles: [],
			crewRoles: []
		});
		expect(log.mock.calls.filter((c) => c.length === 1).map((c) => c[0])).toEqual([4, 2, 9, null, null, 7]);
	});

	it('reads the file through the file-access service without options, then loads the directory', async () => {
		seed(directory);
		await loadTsvFile(fixture);
		expect(host.calls.slice(0, 4)).toEqual([
			{ cmd: 'plugin:fs|read_text_file', args: { path: fixture, options: undefined } },
			{ cmd: 'plugin:path|resolve_directory', args: { directory: 14 } },
			{ cmd: 'plugin:path|join', args: { paths: [host.dataDir, 'kelvaro.db'] } },
			{ cmd: 'plugin:sql|load', args: { db: `sqlite:${host.dbPath}` } }
		]);
		// The empty voice and the crew row without a person cost no query.
		const selects = host.calls.filter((c) => c.cmd === 'plugin:sql|select');
		expect(selects.map((c) => (c.args.values as string[])[0])).not.toContain('');
		expect(selects.map((c) => (c.args.values as string[])[0])).not.toContain(null);
	});

	it('gives the same document for LF and CR LF line ends, with or without a byte order mark', async () => {
		seed(directory);
		const lf = join(host.dataDir, 'lf.tsv');
		writeFileSync(lf, readFileSync(fixture, 'utf8').replace(/^\uFEFF/, '').replaceAll('\r\n', '\n'));
		expect(await loadTsvFile(lf)).toEqual(await loadTsvFile(fixture));
	});

	it('leaves every entry unlinked against an empty directory and still succeeds', async () => {
		seed([]);
		const doc = await loadTsvFile(fixture);
		const all = [...doc.namedRoles, ...doc.ensembleRoles, ...doc.crewRoles];
		expect(all.length).toBeGreaterThan(0);
		expect(all.every((e) => e.personLink === null && e.personLinkName === null)).toBe(true);
	});

	it('fails with the file-access text for a file that cannot be read, before any query', async () => {
		seed(directory);
		const missing = join(host.dataDir, 'fehlt.tsv');
		await expect(loadTsvFile(missing)).rejects.toMatch(`failed to open file at path: ${missing}`);
		expect(host.calls.map((c) => c.cmd)).toEqual(['plugin:fs|read_text_file']);
	});

	it('fails with the SQL service text when the directory has no person table', async () => {
		copyFileSync(fixture, join(host.dataDir, 'kopie.tsv'));
		await expect(loadTsvFile(join(host.dataDir, 'kopie.tsv'))).rejects.toMatch(
			/^error returned from database: \(code: 1\) no such table: people/
		);
	});
});

describe('autoLinkPeople', () => {
	it('replaces earlier links, unlinking the names that find nobody, and gives the same document', async () => {
		seed(directory);
		const doc = emptyKzvDocument();
		doc.namedRoles.push({
			roleName: 'Ahab', germanVoice: 'Unbekannt', originalVoice: null, roleType: null,
			sourceQuality: null, episodes: null, personLink: 99, personLinkName: 'Alt'
		});
		doc.crewRoles.push({
			role: 'Dialogbuch', person: 'Lena Schäfer', episodes: null, sourceQuality: null,
			note: null, personLink: 1, personLinkName: 'Björn Krämer-Holt'
		});
		expect(await autoLinkPeople(doc)).toBe(doc);
		expect(links(doc)).toEqual({
			namedRoles: [['Unbekannt', null, null]],
			ensembleRoles: [],
			crewRoles: [['Lena Schäfer', 2, 'Lena Schäfer']]
		});
	});

	it('runs its lookups one after another, in list order, and leaves its pool open', async () => {
		seed(directory);
		const doc = parseTsv(readFileSync(fixture, 'utf8'));
		let inFlight = 0;
		let overlapped = false;
		const order: string[] = [];
		const invoke = host.bridge.host.invoke.bind(host.bridge.host);
		host.bridge.host.invoke = async (cmd, args, options) => {
			if (++inFlight > 1) overlapped = true;
			if (cmd === 'plugin:sql|select') order.push(String((args as { values: string[] }).values[0]));
			try {
				await new Promise((resolve) => setTimeout(resolve, 0));
				return await invoke(cmd, args, options);
			} finally {
				inFlight--;
			}
		};
		await autoLinkPeople(doc);
		expect(overlapped).toBe(false);
		expect(order.filter((v) => !v.startsWith('%'))).toEqual([
			'Björn Krämer', 'Lena Schäfer', 'Grete Müller', 'Ole Brandt', 'sören lüdtke',
			'Ömer Yıldız', 'Björn Krämer',
			'Käthe von Arnsberg', 'Mar_a Lindqvist', 'Ole Brandt'
		]);
		expect(host.calls.some((c) => c.cmd === 'plugin:sql|close')).toBe(false);
		expect(host.openAddresses()).toEqual([`sqlite:${host.dbPath}`]);
	});

	it('keeps the links set before a failing query', async () => {
		seed(directory);
		const doc = parseTsv(readFileSync(fixture, 'utf8'));
		host.failWhen((cmd, args) =>
			cmd === 'plugin:sql|select' && (args.values as string[])[0] === 'Ole Brandt'
				? 'error returned from database: (code: 5) database is locked'
				: undefined
		);
		await expect(autoLinkPeople(doc)).rejects.toBe('error returned from database: (code: 5) database is locked');
		expect(links(doc).namedRoles.slice(0, 3)).toEqual([
			['Björn Krämer', 4, 'Björn Krämer'],
			['Lena Schäfer', 2, 'Lena Schäfer'],
			['Grete Müller', 9, 'Grete Müller-Lang']
		]);
	});
});
