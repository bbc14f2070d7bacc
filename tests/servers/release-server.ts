// A stand-in for the release file server, for tests: `/kelvaro/version.txt` answers the text
// that tests set (404 with an empty body while none is set), readable from any page origin.
// Control API under /__control/: set the text or a whole answer, hold or drop requests, read
// back every request.
//   tsx tests/servers/release-server.ts --port N     (0 picks a free port)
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
			return { ok: true };
		case 'POST /stop':
			setTimeout(() => process.exit(0), 10);
			return { ok: true };
	}
	throw new HttpError(404, `no control ${method} ${url.pathname}`);
}

serveStandIn({
	name: 'release-server',
	control,
	offline: () => offline,
	log: (entry) => log.push(entry),
	answer({ req, res, url, method }) {
		const cors = corsHeaders(req);
		const answer = () => {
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
