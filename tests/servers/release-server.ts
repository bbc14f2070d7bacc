// A stand-in for the release file server, for tests: `/kelvaro/version.txt` answers the text
// that tests set (404 with an empty body while none is set), readable from any page origin.
// Control API under /__control/: set the text or a whole answer, hold or drop requests, read
// back every request, or answer like a static file host (see `staticHost` below).
//   tsx tests/servers/release-server.ts --port N     (0 picks a free port)
import type http from 'node:http';
import { corsHeaders, HeldRequests, HttpError, sendRaw, serveStandIn, type Json, type LoggedRequest } from './common.ts';

interface VersionAnswer {
	status: number;
	body: string;
	contentType?: string;
}

// No version set: a 404 whose body is empty, so that whoever takes the body as the version
// text finds none.
const NONE: VersionAnswer = { status: 404, body: '' };

let version: VersionAnswer = NONE;
// Like the static file hosts that real release servers are: the file carries `Last-Modified`,
// the answer no `Cache-Control` (so HTTP caches may keep it fresh by heuristic, a tenth of the
// file's age), a matching `If-Modified-Since` gets 304 and OPTIONS gets 501.
let staticHost = false;
// When the file was last written, as a static host would report it: a month before it was set,
// and one second later than the file before, so that every new text is a newer file.
const MONTH = 30 * 24 * 3600 * 1000;
let modifiedAt = 0;
let log: LoggedRequest[] = [];
let offline = false;
let hanging = false;
const held = new HeldRequests();

function control(url: URL, method: string, body: Json | undefined): Json {
	const b = body !== null && typeof body === 'object' && !Array.isArray(body) ? body : {};
	switch (`${method} ${url.pathname.slice('/__control'.length)}`) {
		case 'POST /version':
			// {"text": "1.0.0\n"} answers 200 with that text; {"text": null} none; a "status"
			// answers with that status and the text as the body.
			if (typeof b.text === 'string') {
				version = {
					status: typeof b.status === 'number' ? b.status : 200,
					body: b.text,
					contentType: 'text/plain; charset=utf-8'
				};
			} else {
				version = typeof b.status === 'number' ? { status: b.status, body: '' } : NONE;
			}
			modifiedAt = Math.max(Math.floor((Date.now() - MONTH) / 1000) * 1000, modifiedAt + 1000);
			return { ok: true };
		case 'POST /static':
			// {"static": true} answers like a static file host from now on; false as before.
			staticHost = b.static !== false;
			return { ok: true };
		case 'GET /requests':
			return { data: log as unknown as Json };
		case 'DELETE /requests':
			log = [];
			return { ok: true };
		case 'POST /hang':
			hanging = b.hang !== false;
			if (!hanging) held.release();
			return { ok: true };
		case 'POST /offline':
			offline = b.offline !== false;
			if (offline) held.drop();
			return { ok: true };
		case 'POST /reset':
			held.drop();
			version = NONE;
			log = [];
			offline = false;
			hanging = false;
			staticHost = false;
			return { ok: true };
		case 'POST /stop':
			setTimeout(() => process.exit(0), 10);
			return { ok: true };
	}
	throw new HttpError(404, `no control ${method} ${url.pathname}`);
}

function answerStatic(
	req: http.IncomingMessage,
	res: http.ServerResponse,
	method: string,
	url: URL,
	cors: Record<string, string>
): void {
	const send = (status: number, body: string, headers: Record<string, string>) => {
		res.writeHead(status, { ...cors, ...headers, ...(status === 304 ? {} : { 'Content-Length': Buffer.byteLength(body) }) });
		res.end(status === 304 || method === 'HEAD' ? undefined : body);
	};
	if (method !== 'GET' && method !== 'HEAD') return send(501, '', {});
	if (url.pathname !== '/kelvaro/version.txt') return send(404, '', {});
	const type: Record<string, string> = version.contentType ? { 'Content-Type': version.contentType } : {};
	if (version.status !== 200) return send(version.status, version.body, type);
	const lastModified = new Date(modifiedAt).toUTCString();
	const since = Date.parse(req.headers['if-modified-since'] ?? '');
	if (!Number.isNaN(since) && since >= modifiedAt) return send(304, '', { 'Last-Modified': lastModified });
	send(200, version.body, { ...type, 'Last-Modified': lastModified });
}

serveStandIn({
	name: 'release-server',
	control,
	offline: () => offline,
	log: (entry) => log.push(entry),
	answer({ req, res, url, method }) {
		const cors = corsHeaders(req);
		const answer = () => {
			if (staticHost) return answerStatic(req, res, method, url, cors);
			if (method === 'OPTIONS') {
				return sendRaw(res, 204, '', undefined, { ...cors, 'Access-Control-Allow-Methods': 'GET, HEAD' });
			}
			if ((method === 'GET' || method === 'HEAD') && url.pathname === '/kelvaro/version.txt') {
				return sendRaw(res, version.status, method === 'HEAD' ? '' : version.body, version.contentType, cors);
			}
			sendRaw(res, 404, '', undefined, cors);
		};
		if (hanging) return held.hold(res, answer);
		answer();
	}
});
