// Plumbing shared by the two stand-in servers: the command line, the handling of every request
// (reading it, the control API, going offline, the request log), reading bodies and queries, JSON
// answers, CORS, and answers held back or failed on demand.
import http from 'node:http';
import type { AddressInfo } from 'node:net';

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** The value of `--port N` (or `--port=N`); 0, the default, asks for a free port. */
export function portArgument(argv: string[]): number {
	let port = 0;
	for (let i = 0; i < argv.length; i++) {
		const arg = argv[i];
		let value: string | undefined;
		if (arg === '--port') value = argv[++i];
		else if (arg.startsWith('--port=')) value = arg.slice('--port='.length);
		else throw new Error(`unknown argument ${arg}; usage: --port N`);
		const n = Number(value);
		if (value === undefined || !/^\d+$/.test(value) || n > 65535) throw new Error('the port is 0 to 65535');
		port = n;
	}
	return port;
}

/** Listens on 127.0.0.1 and prints one JSON line with the port and the origin. */
export function serve(handler: http.RequestListener, port: number, name: string): http.Server {
	const server = http.createServer(handler);
	server.on('clientError', (_error, socket) => socket.destroy());
	server.listen(port, '127.0.0.1', () => {
		const bound = (server.address() as AddressInfo).port;
		process.stdout.write(JSON.stringify({ name, port: bound, origin: `http://127.0.0.1:${bound}` }) + '\n');
	});
	// The test that started the server ends it by closing its standard input or by SIGTERM.
	process.stdin.on('end', () => process.exit(0));
	process.stdin.resume();
	process.on('SIGTERM', () => process.exit(0));
	return server;
}

/** A request that is no control call, read and logged, for a stand-in to answer. */
export interface Incoming {
	req: http.IncomingMessage;
	res: http.ServerResponse;
	url: URL;
	method: string;
	bytes: Buffer;
	entry: LoggedRequest;
}

/** What makes a stand-in of its own; `serveStandIn` does the rest of every request. */
export interface StandIn {
	name: string;
	/** Answers a call under /__control/; a thrown HttpError sets the status of the answer. */
	control(url: URL, method: string, body: Json | undefined): Json;
	/** While true, every other request's connection is dropped, unanswered and unlogged. */
	offline(): boolean;
	/** Keeps a request for the control API to read back. */
	log(entry: LoggedRequest): void;
	answer(incoming: Incoming): void;
	/** The status and headers of the answer when handling a request failed (default 500, none). */
	failure?(req: http.IncomingMessage, error: unknown): { status: number; headers: Record<string, string> };
}

async function handle(standIn: StandIn, req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
	const url = new URL(req.url ?? '/', 'http://127.0.0.1');
	const method = req.method ?? 'GET';
	const bytes = await readBody(req);
	if (url.pathname.startsWith('/__control/')) {
		try {
			return sendJson(res, 200, standIn.control(url, method, jsonBody(bytes)));
		} catch (error) {
			const status = error instanceof HttpError ? error.status : 500;
			return sendJson(res, status, { message: String((error as Error).message) });
		}
	}
	if (standIn.offline()) {
		res.socket?.destroy();
		return;
	}
	const entry = logEntry(req, url, bytes);
	standIn.log(entry);
	standIn.answer({ req, res, url, method, bytes, entry });
}

/** Serves a stand-in on the port that its command line names. */
export function serveStandIn(standIn: StandIn): http.Server {
	return serve(
		(req, res) => {
			handle(standIn, req, res).catch((error) => {
				if (res.headersSent) return res.destroy();
				const { status, headers } = standIn.failure?.(req, error) ?? { status: 500, headers: {} };
				sendJson(res, status, { message: String((error as Error).message) }, headers);
			});
		},
		portArgument(process.argv.slice(2)),
		standIn.name
	);
}

const BODY_LIMIT = 16 * 1024 * 1024;

export async function readBody(req: http.IncomingMessage): Promise<Buffer> {
	const chunks: Buffer[] = [];
	let size = 0;
	for await (const chunk of req) {
		size += (chunk as Buffer).length;
		if (size > BODY_LIMIT) throw new HttpError(413, 'Request body too large');
		chunks.push(chunk as Buffer);
	}
	return Buffer.concat(chunks);
}

export class HttpError extends Error {
	constructor(
		readonly status: number,
		message: string
	) {
		super(message);
	}
}

/** The JSON value of a body, or `undefined` for an empty one. */
export function jsonBody(bytes: Buffer): Json | undefined {
	if (bytes.length === 0) return undefined;
	try {
		return JSON.parse(bytes.toString('utf8')) as Json;
	} catch {
		throw new HttpError(400, 'Invalid payload. Request body is not valid JSON.');
	}
}

/**
 * Reads a query with bracketed keys (`a[b][0]=x`) into nested values; a level whose keys are
 * 0, 1, 2, ... becomes a list, and `a[]` appends. Keys and values are percent-decoded, "+" is
 * kept as it is.
 */
export function parseQuery(raw: string): Record<string, Json> {
	const root: Record<string, Json> = {};
	if (raw === '') return root;
	for (const pair of raw.split('&')) {
		if (pair === '') continue;
		const eq = pair.indexOf('=');
		let key: string;
		let value: string;
		try {
			key = decodeURIComponent(eq < 0 ? pair : pair.slice(0, eq));
			value = eq < 0 ? '' : decodeURIComponent(pair.slice(eq + 1));
		} catch {
			throw new HttpError(400, `Invalid query parameter "${pair}"`);
		}
		const match = /^([^[]*)((?:\[[^\]]*\])*)$/.exec(key);
		const path = match ? [match[1], ...[...match[2].matchAll(/\[([^\]]*)\]/g)].map((m) => m[1])] : [key];
		let node: Record<string, Json> = root;
		for (let i = 0; i < path.length; i++) {
			let part = path[i];
			if (part === '') part = String(Object.keys(node).length);
			if (i === path.length - 1) {
				node[part] = value;
			} else {
				const child = node[part];
				if (child === null || typeof child !== 'object') node[part] = {};
				node = node[part] as Record<string, Json>;
			}
		}
	}
	return listsOf(root) as Record<string, Json>;
}

function listsOf(value: Json): Json {
	if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
	const keys = Object.keys(value);
	const entries = keys.map((k) => [k, listsOf(value[k])] as const);
	if (keys.length > 0 && keys.every((k, i) => k === String(i))) return entries.map(([, v]) => v);
	return Object.fromEntries(entries);
}

/** One request as the server received it. */
export interface LoggedRequest {
	method: string;
	path: string;
	/** The raw query text after "?", "" for none. */
	query: string;
	/** Whether the address carried a "?" at all. */
	hasQuery: boolean;
	params: Record<string, Json>;
	headers: Record<string, string>;
	/** The JSON body, or its text when it is no JSON, or null without a body. */
	body: Json;
	at: number;
}

export function logEntry(req: http.IncomingMessage, url: URL, bytes: Buffer): LoggedRequest {
	const headers: Record<string, string> = {};
	for (const [name, value] of Object.entries(req.headers)) {
		if (value !== undefined) headers[name] = Array.isArray(value) ? value.join(', ') : value;
	}
	let body: Json = null;
	if (bytes.length > 0) {
		const text = bytes.toString('utf8');
		try {
			body = JSON.parse(text) as Json;
		} catch {
			body = text;
		}
	}
	const rawQuery = (req.url ?? '').includes('?') ? (req.url ?? '').slice((req.url ?? '').indexOf('?') + 1) : '';
	let params: Record<string, Json> = {};
	try {
		params = parseQuery(rawQuery);
	} catch {
		// An unreadable query is still logged as it came.
	}
	return {
		method: req.method ?? 'GET',
		path: url.pathname,
		query: rawQuery,
		hasQuery: (req.url ?? '').includes('?'),
		params,
		headers,
		body,
		at: Date.now()
	};
}

/** The CORS headers of every answer to a page: its own origin, which may read the answer. */
export function corsHeaders(req: http.IncomingMessage): Record<string, string> {
	const origin = req.headers.origin;
	return origin ? { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' } : { 'Access-Control-Allow-Origin': '*' };
}

export function sendJson(
	res: http.ServerResponse,
	status: number,
	value: Json,
	headers: Record<string, string> = {}
): void {
	const text = JSON.stringify(value);
	res.writeHead(status, {
		'Content-Type': 'application/json; charset=utf-8',
		'Content-Length': Buffer.byteLength(text),
		'Cache-Control': 'no-store',
		...headers
	});
	res.end(text);
}

export function sendRaw(
	res: http.ServerResponse,
	status: number,
	body: string | Buffer,
	contentType: string | undefined,
	headers: Record<string, string> = {}
): void {
	const all: Record<string, string | number> = { 'Cache-Control': 'no-store', ...headers };
	if (contentType !== undefined) all['Content-Type'] = contentType;
	if (status !== 204 && status !== 304) all['Content-Length'] = Buffer.byteLength(body);
	res.writeHead(status, all);
	res.end(status === 204 || status === 304 ? undefined : body);
}

/**
 * A fault that tests set: the next matching requests (after skipping `after` of them) are
 * answered with `status` and a body, held without an answer, or answered as usual only after
 * `ms` milliseconds (slow), `count` times (null: until cleared). `method` and `path` narrow
 * which requests match; `path` ending in "*" is a prefix.
 */
export interface FaultRule {
	kind: 'fail' | 'hang' | 'slow';
	method?: string;
	path?: string;
	after: number;
	count: number | null;
	status: number;
	/** A JSON body to answer with. */
	body?: Json;
	/** A body sent as it stands, with `contentType` (none when absent). */
	rawBody?: string;
	contentType?: string;
	/** How long a slow request waits before its answer. */
	ms?: number;
}

export function faultRule(kind: FaultRule['kind'], spec: Json | undefined): FaultRule {
	const s = (spec && typeof spec === 'object' && !Array.isArray(spec) ? spec : {}) as Record<string, Json>;
	const number = (v: Json | undefined, fallback: number) => (typeof v === 'number' && Number.isInteger(v) ? v : fallback);
	const rule: FaultRule = {
		kind,
		after: Math.max(0, number(s.after, 0)),
		count: s.count === null ? null : Math.max(1, number(s.count, 1)),
		status: number(s.status, 500)
	};
	if (typeof s.method === 'string') rule.method = s.method.toUpperCase();
	if (typeof s.path === 'string') rule.path = s.path;
	if (typeof s.rawBody === 'string') rule.rawBody = s.rawBody;
	if (typeof s.contentType === 'string') rule.contentType = s.contentType;
	if (kind === 'slow') rule.ms = Math.max(0, number(s.ms, 150));
	if (s.body !== undefined) rule.body = s.body;
	else if (typeof s.message === 'string') rule.body = { message: s.message };
	else if (rule.rawBody === undefined) rule.body = {};
	if (rule.status < 200 || rule.status > 599) throw new HttpError(400, 'status must be 200 to 599');
	return rule;
}

function matches(rule: FaultRule, method: string, path: string): boolean {
	if (rule.method !== undefined && rule.method !== method) return false;
	if (rule.path === undefined) return true;
	return rule.path.endsWith('*') ? path.startsWith(rule.path.slice(0, -1)) : rule.path === path;
}

/** The first rule that takes this request, counted down (and dropped once spent). */
export function takeFault(rules: FaultRule[], method: string, path: string): FaultRule | undefined {
	for (let i = 0; i < rules.length; i++) {
		const rule = rules[i];
		if (!matches(rule, method, path)) continue;
		if (rule.after > 0) {
			rule.after--;
			continue;
		}
		if (rule.count !== null && --rule.count === 0) rules.splice(i, 1);
		return rule;
	}
	return undefined;
}

export function answerFault(res: http.ServerResponse, rule: FaultRule, headers: Record<string, string>): void {
	if (rule.rawBody !== undefined) sendRaw(res, rule.status, rule.rawBody, rule.contentType, headers);
	else if (rule.status === 204) sendRaw(res, 204, '', rule.contentType, headers);
	else sendJson(res, rule.status, rule.body ?? {}, headers);
}

/** Requests held without an answer until they are released or the server is reset. */
export class HeldRequests {
	private held: { res: http.ServerResponse; resume: () => void }[] = [];

	hold(res: http.ServerResponse, resume: () => void): void {
		this.held.push({ res, resume });
		res.on('close', () => (this.held = this.held.filter((h) => h.res !== res)));
	}

	get size(): number {
		return this.held.length;
	}

	/** Lets every held request go on to its normal answer. */
	release(): number {
		const held = this.held;
		this.held = [];
		for (const h of held) h.resume();
		return held.length;
	}

	/** Drops every held request's connection. */
	drop(): void {
		const held = this.held;
		this.held = [];
		for (const h of held) h.res.socket?.destroy();
	}
}
