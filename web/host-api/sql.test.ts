import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridgeDouble, type BridgeDouble } from './bridge-double.ts';
import Database from './sql.ts';

const address = 'sqlite:/data/com.veltranedb.kelvaro.desktop/kelvaro.db';
let bridge: BridgeDouble;
let answers: Record<string, unknown>;

beforeEach(() => {
	answers = {};
	const answer = (cmd: string) => () => {
		const value = answers[cmd];
		if (value instanceof Error) throw value.message;
		return value;
	};
	bridge = installBridgeDouble({
		'plugin:sql|load': (args) => args.db,
		'plugin:sql|execute': answer('plugin:sql|execute'),
		'plugin:sql|select': answer('plugin:sql|select'),
		'plugin:sql|close': () => true
	});
});

afterEach(() => bridge.uninstall());

describe('Database', () => {
	it('loads an address and keys every later call by the text the host answered', async () => {
		const db = await Database.load(address);
		expect(db.path).toBe(address);
		answers['plugin:sql|execute'] = [1, 42];
		answers['plugin:sql|select'] = [{ id: 42, primaryName: 'Anna Weber' }];
		await db.execute('INSERT INTO people (id, primaryName) VALUES (?, ?)', [42, 'Anna Weber']);
		await db.select('SELECT id, primaryName FROM people WHERE primaryName = ? LIMIT 1;', [
			'Anna Weber'
		]);
		expect(bridge.calls).toEqual([
			{ cmd: 'plugin:sql|load', args: { db: address } },
			{
				cmd: 'plugin:sql|execute',
				args: {
					db: address,
					query: 'INSERT INTO people (id, primaryName) VALUES (?, ?)',
					values: [42, 'Anna Weber']
				}
			},
			{
				cmd: 'plugin:sql|select',
				args: {
					db: address,
					query: 'SELECT id, primaryName FROM people WHERE primaryName = ? LIMIT 1;',
					values: ['Anna Weber']
				}
			}
		]);
	});

	it.each([
		['execute', undefined, []],
		['execute', [], []],
		['select', undefined, []],
		['select', [null, true, { a: 1 }], [null, true, { a: 1 }]]
	] as const)('%s sends values %j as %j', async (method, given, sent) => {
		answers['plugin:sql|execute'] = [0, 0];
		answers['plugin:sql|select'] = [];
		const db = new Database(address);
		await db[method]('SELECT 1', given as unknown[] | undefined);
		expect(bridge.calls.at(-1)?.args.values).toEqual(sent);
	});

	it('turns the pair that execute answers into rowsAffected and lastInsertId', async () => {
		answers['plugin:sql|execute'] = [3, 17];
		await expect(new Database(address).execute('UPDATE people SET crew = 0')).resolves.toEqual({
			rowsAffected: 3,
			lastInsertId: 17
		});
	});

	it('answers the rows of select as the host sent them', async () => {
		const rows = [
			{ id: 1, primaryName: 'A', names: 'A;B' },
			{ id: 2, primaryName: 'B', names: null }
		];
		answers['plugin:sql|select'] = rows;
		await expect(new Database(address).select('SELECT * FROM people')).resolves.toEqual(rows);
	});

	it.each([
		['with an address', 'sqlite:other.db', { db: 'sqlite:other.db' }],
		['without an address, closing every pool', undefined, {}]
	])('close %s', async (_, db, args) => {
		await expect(new Database(address).close(db)).resolves.toBe(true);
		expect(bridge.calls).toEqual([{ cmd: 'plugin:sql|close', args }]);
		expect('db' in bridge.calls[0].args).toBe(db !== undefined);
	});

	it.each([
		['execute', 'error returned from database: (code: 2067) UNIQUE constraint failed: people.id'],
		['select', 'attempted to acquire a connection on a closed pool']
	] as const)("%s rejects with the host's error text", async (method, text) => {
		answers[`plugin:sql|${method}`] = new Error(text);
		await expect(new Database(address)[method]('SELECT 1')).rejects.toBe(text);
	});

	it('rejects a load with the text the host gave', async () => {
		bridge.uninstall();
		bridge = installBridgeDouble({
			'plugin:sql|load': (args) => {
				throw `invalid connection url: ${args.db as string}`;
			}
		});
		await expect(Database.load('mysql:x')).rejects.toBe('invalid connection url: mysql:x');
	});
});
