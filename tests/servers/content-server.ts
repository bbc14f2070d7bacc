// A stand-in for the content server, for tests: the requests the program makes, with their wire
// form (results under `data`, failures with a top-level `message`, bracketed queries, bearer
// keys, CORS for the page's origin), the data kept in memory, and a control API for tests under
// /__control/ that seeds data, reads back every request, and fails or holds requests on demand.
//   tsx tests/servers/content-server.ts --port N     (0 picks a free port)
import type http from 'node:http';
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import {
	answerFault,
	corsHeaders,
	faultRule,
	HeldRequests,
	HttpError,
	jsonBody,
	parseQuery,
	sendJson,
	sendRaw,
	serveStandIn,
	takeFault,
	type FaultRule,
	type Json,
	type LoggedRequest
} from './common.ts';
import { seededNames } from './names.ts';

type Rec = { [key: string]: Json };

const ROLE_COLLECTIONS = ['media_person', 'media_person_1', 'media_person_2'] as const;
type RoleCollection = (typeof ROLE_COLLECTIONS)[number];
// Which relation list of a person each role collection fills.
const RELATION_OF: Record<RoleCollection, string> = {
	media_person: 'namedRoles',
	media_person_1: 'ensembleRoles',
	media_person_2: 'crew'
};

interface User {
	id: string;
	first_name: string;
	last_name: string | null;
	email: string;
	avatar: string | null;
	role: Rec | null;
}

// The API keys every fresh server knows, with the users they name.
const DEFAULT_USERS = JSON.parse(
	readFileSync(new URL('./users.json', import.meta.url), 'utf8')
) as Record<string, Omit<User, 'id' | 'email'>>;

class Store {
	persons = new Map<number, Rec>();
	media = new Map<number, Rec>();
	roles: Record<RoleCollection, Map<number, Rec>> = {
		media_person: new Map(),
		media_person_1: new Map(),
		media_person_2: new Map()
	};
	users = new Map<string, User>();
	assets = new Map<string, { type: string; bytes: Buffer }>();
	nextId: Record<string, number> = {};
	countOverride: number | null = null;

	constructor() {
		let n = 0;
		for (const [key, user] of Object.entries(DEFAULT_USERS)) this.addUser(key, { ...user, id: `user-${++n}` });
	}

	addUser(key: string, user: Partial<User> & { first_name: string }): void {
		const full: User = {
			id: user.id ?? `user-${this.users.size + 1}`,
			first_name: user.first_name,
			last_name: user.last_name ?? null,
			email: user.email ?? `${user.first_name.toLowerCase()}@veltranedb.test`,
			avatar: user.avatar ?? null,
			role: user.role ?? null
		};
		this.users.set(key, full);
		if (full.avatar && !this.assets.has(full.avatar)) this.assets.set(full.avatar, picture(full.avatar));
	}

	id(collection: string, wanted?: Json): number {
		const used = collection === 'person' ? this.persons : collection === 'media' ? this.media : this.roles[collection as RoleCollection];
		if (typeof wanted === 'number' && Number.isInteger(wanted) && wanted > 0) {
			if (used.has(wanted)) throw new HttpError(400, `Value for field "id" in collection "${collection}" has to be unique.`);
			this.nextId[collection] = Math.max(this.nextId[collection] ?? 1, wanted + 1);
			return wanted;
		}
		let next = this.nextId[collection] ?? 1;
		while (used.has(next)) next++;
		this.nextId[collection] = next + 1;
		return next;
	}

	addPerson(input: Rec): Rec {
		const names = input.names;
		if (!Array.isArray(names) || names.length === 0 || !names.every(isRec)) {
			throw new HttpError(400, 'Validation failed for field "names". Value is required.');
		}
		const name = typeof input.name === 'string' && input.name !== '' ? input.name : nameOf(names[0] as Rec);
		// The relation lists are counted from the role records, never stored.
		const { id: _id, name: _name, names: _names, namedRoles: _n, ensembleRoles: _e, crew: _c, ...rest } = input;
		const id = this.id('person', input.id);
		const person: Rec = { id, name, names, ...rest };
		this.persons.set(id, person);
		return this.personOut(person);
	}

	/** The role record ids of each person, by relation list, for one read. */
	relationIndex(): Map<string, Map<Json, number[]>> {
		const index = new Map<string, Map<Json, number[]>>();
		for (const collection of ROLE_COLLECTIONS) {
			const byPerson = new Map<Json, number[]>();
			for (const record of this.roles[collection].values()) {
				const ids = byPerson.get(record.person_id) ?? [];
				ids.push(record.id as number);
				byPerson.set(record.person_id, ids);
			}
			index.set(RELATION_OF[collection], byPerson);
		}
		return index;
	}

	personOut(person: Rec, index = this.relationIndex()): Rec {
		const out: Rec = { ...person };
		for (const [list, byPerson] of index) out[list] = byPerson.get(person.id) ?? [];
		return out;
	}

	addMedia(input: Rec): Rec {
		const id = this.id('media', input.id);
		const media: Rec = {
			id,
			titleDe: '',
			titleOriginal: '',
			titleOriginalRomanized: '',
			updatedAt: null,
			...input
		};
		media.id = id;
		this.media.set(id, media);
		return media;
	}

	addRole(collection: RoleCollection, input: Rec): Rec {
		for (const [field, target] of [['media_id', this.media], ['person_id', this.persons]] as const) {
			const value = input[field];
			if (typeof value !== 'number' || !Number.isInteger(value)) {
				throw new HttpError(400, `Validation failed for field "${field}". Value is required.`);
			}
			if (!target.has(value)) {
				throw new HttpError(400, `Invalid foreign key "${field}" in collection "${collection}".`);
			}
		}
		const id = this.id(collection, input.id);
		const record: Rec = { id, ...input };
		record.id = id;
		this.roles[collection].set(id, record);
		return record;
	}

	/** A collection's records in id order, from `start` to before `end` (persons with their relation lists). */
	list(collection: string, start = 0, end?: number): Rec[] {
		const records =
			collection === 'person'
				? this.persons
				: collection === 'media'
					? this.media
					: (ROLE_COLLECTIONS as readonly string[]).includes(collection)
						? this.roles[collection as RoleCollection]
						: undefined;
		if (!records) throw new HttpError(403, "You don't have permission to access this.");
		const page = inIdOrder([...records.values()]).slice(start, end);
		if (collection !== 'person') return page;
		const index = this.relationIndex();
		return page.map((p) => this.personOut(p, index));
	}
}

// Records mostly arrive in id order already; sorting is needed only when they did not.
function inIdOrder(records: Rec[]): Rec[] {
	for (let i = 1; i < records.length; i++) {
		if ((records[i - 1].id as number) > (records[i].id as number)) return records.sort(byId);
	}
	return records;
}

const byId = (a: Rec, b: Rec) => (a.id as number) - (b.id as number);
const isRec = (v: Json | undefined): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A person's primary name from one of its names: first and last name, empty parts left out. */
export function nameOf(name: Rec): string {
	return [name.firstName, name.lastName].filter((p) => typeof p === 'string' && p !== '').join(' ');
}

/**
 * The requested fields of a record: "*" for every field (relations as their ids), "a" for a
 * field, "a.*" or "a.b" for the fields of the record a relation points to.
 */
export function project(record: Rec, fields: string[]): Rec {
	const wanted = new Map<string, string[]>();
	let all = false;
	for (const field of fields) {
		if (field === '*') {
			all = true;
			continue;
		}
		const dot = field.indexOf('.');
		const head = dot < 0 ? field : field.slice(0, dot);
		const list = wanted.get(head) ?? [];
		if (dot >= 0) list.push(field.slice(dot + 1));
		wanted.set(head, list);
	}
	const out: Rec = {};
	const keys = all ? [...new Set([...Object.keys(record), ...wanted.keys()])] : [...wanted.keys()];
	for (const key of keys) {
		if (!(key in record)) continue;
		const value = record[key];
		const sub = wanted.get(key) ?? [];
		if (isRec(value)) out[key] = sub.length > 0 ? project(value, sub) : (value.id ?? null);
		else out[key] = value;
	}
	return out;
}

function fieldsOf(params: Rec): string[] {
	const f = params.fields;
	if (f === undefined) return ['*'];
	const list = Array.isArray(f) ? f : [f];
	return list.flatMap((v) => String(v).split(',')).map((s) => s.trim()).filter((s) => s !== '');
}

function integerParam(params: Rec, name: string, fallback: number): number {
	const value = params[name];
	if (value === undefined) return fallback;
	const n = Number(value);
	if (typeof value !== 'string' || !/^-?\d+$/.test(value) || (name === 'offset' && n < 0) || (name === 'limit' && n < -1)) {
		throw new HttpError(400, `Invalid query. "${name}" has to be a whole number.`);
	}
	return n;
}

/** A small solid-coloured PNG, the picture behind a file id. */
function picture(seed: string): { type: string; bytes: Buffer } {
	let hash = 0;
	for (const ch of seed) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
	const [r, g, b] = [hash & 0xff, (hash >> 8) & 0xff, (hash >> 16) & 0xff];
	const size = 64;
	const row = Buffer.alloc(1 + size * 3);
	for (let x = 0; x < size; x++) row.set([r, g, b], 1 + x * 3);
	const raw = Buffer.concat(Array.from({ length: size }, () => row));
	const chunk = (type: string, data: Buffer) => {
		const head = Buffer.alloc(8);
		head.writeUInt32BE(data.length, 0);
		head.write(type, 4, 'ascii');
		const crc = Buffer.alloc(4);
		crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
		return Buffer.concat([head, data, crc]);
	};
	const ihdr = Buffer.alloc(13);
	ihdr.writeUInt32BE(size, 0);
	ihdr.writeUInt32BE(size, 4);
	ihdr.set([8, 2, 0, 0, 0], 8);
	const bytes = Buffer.concat([
		Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
		chunk('IHDR', ihdr),
		chunk('IDAT', deflateSync(raw)),
		chunk('IEND', Buffer.alloc(0))
	]);
	return { type: 'image/png', bytes };
}

function crc32(bytes: Buffer): number {
	let crc = 0xffffffff;
	for (const byte of bytes) {
		crc ^= byte;
		for (let k = 0; k < 8; k++) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
	}
	return (crc ^ 0xffffffff) >>> 0;
}

// ---- the server ----

let store = new Store();
let log: LoggedRequest[] = [];
let faults: FaultRule[] = [];
const held = new HeldRequests();
let offline = false;

const ALLOWED_HEADERS = ['authorization', 'content-type'];

function preflight(req: http.IncomingMessage, res: http.ServerResponse): void {
	const requested = String(req.headers['access-control-request-headers'] ?? '')
		.split(',')
		.map((h) => h.trim().toLowerCase())
		.filter((h) => h !== '');
	const headers: Record<string, string> = {
		...corsHeaders(req),
		'Access-Control-Allow-Methods': 'GET, POST, PATCH, DELETE, OPTIONS',
		'Access-Control-Allow-Headers': 'Authorization, Content-Type'
	};
	if (req.headers['access-control-request-private-network'] === 'true') {
		headers['Access-Control-Allow-Private-Network'] = 'true';
	}
	// Only the two headers the program sends may cross; a page asking for more is refused.
	const refused = requested.some((h) => !ALLOWED_HEADERS.includes(h));
	sendRaw(res, refused ? 403 : 204, '', undefined, headers);
}

function userOf(req: http.IncomingMessage): User {
	const header = req.headers.authorization;
	if (header === undefined) throw new HttpError(403, "You don't have permission to access this.");
	const match = /^Bearer (.+)$/.exec(header);
	const user = match ? store.users.get(match[1]) : undefined;
	if (!user) throw new HttpError(401, 'Invalid user credentials.');
	return user;
}

function api(req: http.IncomingMessage, url: URL, params: Rec, body: Json | undefined): [number, Json] {
	const method = req.method ?? 'GET';
	const parts = url.pathname.split('/').filter((p) => p !== '').map(decodeURIComponent);

	if (parts[0] === 'users' && parts[1] === 'me' && parts.length === 2 && method === 'GET') {
		const user = userOf(req);
		return [200, { data: project(user as unknown as Rec, fieldsOf(params)) }];
	}

	if (parts[0] === 'items' && parts.length >= 2) {
		userOf(req);
		const collection = parts[1];
		if (parts.length === 2 && method === 'GET') {
			const aggregate = params.aggregate;
			if (isRec(aggregate)) {
				const out: Rec = {};
				for (const [fn, field] of Object.entries(aggregate)) {
					if (fn === 'countDistinct' || fn === 'count') {
						const values = store.list(collection).map((r) => r[String(field)]);
						const count = store.countOverride ?? (fn === 'count' ? values.length : new Set(values).size);
						out[fn] = { [String(field)]: count };
					} else {
						throw new HttpError(400, `Invalid query. Unknown aggregate function "${fn}".`);
					}
				}
				return [200, { data: [out] }];
			}
			const limit = integerParam(params, 'limit', 100);
			const offset = integerParam(params, 'offset', 0);
			const page = store.list(collection, offset, limit === -1 ? undefined : offset + limit);
			const fields = fieldsOf(params);
			return [200, { data: page.map((r) => project(r, fields)) }];
		}
		if (parts.length === 2 && method === 'POST') {
			if (!isRec(body)) throw new HttpError(400, 'Invalid payload. Expected an object.');
			if (collection === 'person') return [200, { data: store.addPerson(body) }];
			if (collection === 'media') return [200, { data: store.addMedia(body) }];
			if ((ROLE_COLLECTIONS as readonly string[]).includes(collection)) {
				return [200, { data: store.addRole(collection as RoleCollection, body) }];
			}
			throw new HttpError(403, "You don't have permission to access this.");
		}
		if (parts.length === 3) {
			const id = Number(parts[2]);
			const records = collection === 'person' ? store.persons : collection === 'media' ? store.media : store.roles[collection as RoleCollection];
			if (!records) throw new HttpError(403, "You don't have permission to access this.");
			const record = Number.isInteger(id) ? records.get(id) : undefined;
			if (!record) throw new HttpError(404, 'Item not found');
			if (method === 'GET') {
				const out = collection === 'person' ? store.personOut(record) : record;
				return [200, { data: project(out, fieldsOf(params)) }];
			}
			if (method === 'PATCH') {
				if (!isRec(body)) throw new HttpError(400, 'Invalid payload. Expected an object.');
				const { id: _id, ...changes } = body;
				Object.assign(record, changes);
				return [200, { data: collection === 'person' ? store.personOut(record) : record }];
			}
		}
	}
	throw new HttpError(404, `Route ${url.pathname} doesn't exist.`);
}

function asset(req: http.IncomingMessage, res: http.ServerResponse, url: URL): void {
	const id = decodeURIComponent(url.pathname.slice('/assets/'.length));
	const file = store.assets.get(id);
	if (!file) return sendJson(res, 404, { message: 'File not found' }, corsHeaders(req));
	sendRaw(res, 200, file.bytes, file.type, corsHeaders(req));
}

function control(url: URL, method: string, body: Json | undefined): Json {
	const route = `${method} ${url.pathname.slice('/__control'.length)}`;
	const b = isRec(body) ? body : {};
	switch (route) {
		case 'POST /reset':
			held.drop();
			store = new Store();
			log = [];
			faults = [];
			offline = false;
			return { ok: true };
		case 'POST /persons/seed': {
			const count = typeof b.count === 'number' ? b.count : 0;
			const ids: number[] = [];
			for (let n = 0; n < count; n++) {
				ids.push(store.addPerson({ names: seededNames(store.persons.size) as unknown as Json[] }).id as number);
			}
			return { first: ids[0] ?? null, last: ids[ids.length - 1] ?? null, total: store.persons.size };
		}
		case 'POST /persons': {
			const list = Array.isArray(b.persons) ? b.persons : [];
			return { data: list.map((p) => store.addPerson(isRec(p) ? p : {})) };
		}
		case 'GET /persons':
			return { data: store.list('person') };
		case 'POST /media': {
			const list = Array.isArray(b.media) ? b.media : [];
			return { data: list.map((m) => store.addMedia(isRec(m) ? m : {})) };
		}
		case 'GET /media':
			return { data: store.list('media') };
		case 'POST /users':
			if (typeof b.key !== 'string' || !isRec(b.user) || typeof b.user.first_name !== 'string') {
				throw new HttpError(400, 'a key and a user with first_name');
			}
			store.addUser(b.key, b.user as unknown as User);
			return { ok: true };
		case 'POST /assets': {
			if (typeof b.id !== 'string') throw new HttpError(400, 'an id');
			store.assets.set(b.id, picture(b.id));
			return { ok: true };
		}
		case 'POST /count':
			store.countOverride = typeof b.value === 'number' ? b.value : null;
			return { ok: true };
		case 'GET /requests': {
			const all = url.searchParams.get('all') === '1';
			return { data: (all ? log : log.filter((r) => r.method !== 'OPTIONS')) as unknown as Json };
		}
		case 'DELETE /requests':
			log = [];
			return { ok: true };
		case 'POST /fail':
			faults.push(faultRule('fail', body));
			return { ok: true };
		case 'POST /hang':
			faults.push(faultRule('hang', body));
			return { ok: true };
		case 'DELETE /faults':
			faults = [];
			return { ok: true };
		case 'POST /slow':
			faults.push(faultRule('slow', body));
			return { ok: true };
		case 'POST /release':
			return { released: held.release() };
		case 'GET /held':
			return { held: held.size };
		case 'POST /offline':
			offline = b.offline !== false;
			if (offline) held.drop();
			return { ok: true };
		case 'POST /stop':
			setTimeout(() => process.exit(0), 10);
			return { ok: true };
	}
	const items = /^GET \/items\/([a-z_0-9]+)$/.exec(route);
	if (items) return { data: store.list(items[1]) };
	throw new HttpError(404, `no control ${route}`);
}

serveStandIn({
	name: 'content-server',
	control,
	offline: () => offline,
	log: (entry) => log.push(entry),
	answer({ req, res, url, method, bytes, entry }) {
		if (method === 'OPTIONS') return preflight(req, res);
		const cors = corsHeaders(req);
		const answer = () => {
			if (url.pathname.startsWith('/assets/') && method === 'GET') return asset(req, res, url);
			try {
				const [status, value] = api(req, url, parseQuery(entry.query), jsonBody(bytes));
				sendJson(res, status, value, cors);
			} catch (error) {
				if (!(error instanceof HttpError)) console.error(error);
				const status = error instanceof HttpError ? error.status : 500;
				const message = error instanceof Error ? error.message : String(error);
				sendJson(res, status, { message, errors: [{ message }] }, cors);
			}
		};

		const fault = takeFault(faults, method, url.pathname);
		if (fault?.kind === 'fail') return answerFault(res, fault, cors);
		if (fault?.kind === 'hang') return held.hold(res, answer);
		if (fault?.kind === 'slow') {
			setTimeout(answer, fault.ms);
			return;
		}
		answer();
	},
	failure: (req, error) => ({ status: error instanceof HttpError ? error.status : 500, headers: corsHeaders(req) })
});
