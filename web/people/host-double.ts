// A host for the person directory's tests: the path, file-access and SQL commands of the bridge
// answered over a temporary folder and real SQLite files (Node's own SQLite), with the host's
// binding rules and error texts, so that queries behave as they do behind the real bridge.
// Built on the page-side bridge double: every call is recorded, and `failWhen` makes a chosen
// call fail with a given text.

import { mkdtempSync, rmSync, existsSync, readFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { isAbsolute, join } from 'node:path';
import { DatabaseSync, type SQLInputValue } from 'node:sqlite';
import { installBridgeDouble, type BridgeDouble, type CommandDouble, type FailureRule } from '#host-api/bridge-double.ts';

export interface HostDouble {
	bridge: BridgeDouble;
	calls: BridgeDouble['calls'];
	/** The application data directory (number 14); the configuration directory (13) lies beside it. */
	dataDir: string;
	configDir: string;
	/** Where `kelvaro.db` lies. */
	dbPath: string;
	/** Makes every call for which `rule` gives a text fail with that text, before it runs. */
	failWhen(rule: FailureRule): void;
	/** Opens a file directly (not through the bridge), for seeding and inspecting. */
	openFile(path?: string): DatabaseSync;
	/** The addresses whose pools are open. */
	openAddresses(): string[];
	uninstall(): void;
}

interface Pool {
	db: DatabaseSync | null;
}

// The host's binding: numbers as REAL, strings as TEXT, null as NULL, everything else as JSON text.
function bindValue(value: unknown): SQLInputValue {
	if (value === null || value === undefined) return null;
	if (typeof value === 'number' || typeof value === 'string') return value;
	return JSON.stringify(value);
}

function databaseError(error: unknown): string {
	const e = error as { errcode?: number; message?: string };
	return `error returned from database: (code: ${e.errcode ?? 1}) ${e.message ?? String(error)}`;
}

export function installHostDouble(): HostDouble {
	const root = mkdtempSync(join(tmpdir(), 'kzv-people-'));
	const dataDir = join(root, 'data', 'com.veltranedb.kelvaro.desktop');
	const configDir = join(root, 'config', 'com.veltranedb.kelvaro.desktop');
	mkdirSync(dataDir, { recursive: true });
	const pools = new Map<string, Pool>();

	function pool(args: Record<string, unknown>): DatabaseSync {
		const address = String(args.db);
		const entry = pools.get(address);
		if (!entry) throw `database ${address} not loaded`;
		if (!entry.db) throw 'attempted to acquire a connection on a closed pool';
		return entry.db;
	}

	function statement(args: Record<string, unknown>) {
		const db = pool(args);
		const values = ((args.values as unknown[]) ?? []).map(bindValue);
		try {
			return { stmt: db.prepare(String(args.query)), values };
		} catch (error) {
			throw databaseError(error);
		}
	}

	const commands: Record<string, CommandDouble> = {
		'plugin:path|resolve_directory': (args) => {
			const base = args.directory === 14 ? dataDir : args.directory === 13 ? configDir : undefined;
			if (!base) throw `unknown base directory ${String(args.directory)}`;
			return args.path === undefined ? base : join(base, String(args.path));
		},
		'plugin:path|join': (args) =>
			(args.paths as string[]).reduce((all, part) => (isAbsolute(part) ? part : join(all, part)), ''),
		'plugin:fs|exists': (args) => existsSync(String(args.path)),
		'plugin:fs|remove': (args) => {
			try {
				rmSync(String(args.path));
			} catch (error) {
				throw `failed to remove path: ${String(args.path)}: ${(error as Error).message}`;
			}
			return null;
		},
		'plugin:fs|read_text_file': (args) => {
			try {
				const bytes = readFileSync(String(args.path));
				return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
			} catch (error) {
				throw `failed to open file at path: ${String(args.path)}: ${(error as Error).message}`;
			}
		},
		'plugin:sql|load': (args) => {
			const address = String(args.db);
			if (!address.startsWith('sqlite:')) throw `invalid connection url: ${address}`;
			const path = address.slice('sqlite:'.length);
			const file = isAbsolute(path) ? path : join(configDir, path);
			// Every load makes sure of the configuration directory, as the host does.
			mkdirSync(configDir, { recursive: true });
			const creating = !existsSync(file);
			let db: DatabaseSync;
			try {
				db = new DatabaseSync(file);
				if (creating) db.exec('PRAGMA journal_mode = WAL;');
				// Durability is no part of these tests; syncing every commit would only slow them.
				db.exec('PRAGMA synchronous = OFF;');
			} catch (error) {
				throw databaseError(error);
			}
			pools.get(address)?.db?.close();
			pools.set(address, { db });
			return address;
		},
		'plugin:sql|execute': (args) => {
			const { stmt, values } = statement(args);
			try {
				const result = stmt.run(...values);
				return [Number(result.changes), Number(result.lastInsertRowid)];
			} catch (error) {
				throw databaseError(error);
			}
		},
		'plugin:sql|select': (args) => {
			const { stmt, values } = statement(args);
			try {
				return stmt.all(...values).map((row) => ({ ...row }));
			} catch (error) {
				throw databaseError(error);
			}
		},
		'plugin:sql|close': (args) => {
			const addresses = args.db === undefined ? [...pools.keys()] : [String(args.db)];
			for (const address of addresses) {
				const entry = pools.get(address);
				if (!entry) throw `database ${address} not loaded`;
				entry.db?.close();
				entry.db = null;
			}
			return true;
		}
	};

	const bridge = installBridgeDouble(commands);

	return {
		bridge,
		calls: bridge.calls,
		dataDir,
		configDir,
		dbPath: join(dataDir, 'kelvaro.db'),
		failWhen: bridge.failWhen,
		openFile(path = join(dataDir, 'kelvaro.db')) {
			return new DatabaseSync(path);
		},
		openAddresses() {
			return [...pools].filter(([, entry]) => entry.db !== null).map(([address]) => address);
		},
		uninstall() {
			for (const entry of pools.values()) entry.db?.close();
			pools.clear();
			bridge.uninstall();
			rmSync(root, { recursive: true, force: true });
		}
	};
}
