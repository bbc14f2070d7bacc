// The two server origins are fixed when the front end is built: each is read from its
// environment variable, falls back to the production server when the variable is unset or
// empty, and must be a bare origin so that paths can be appended to it.

export interface ServerOriginDefaults {
	KELVARO_CONTENT_SERVER_URL: string;
	KELVARO_RELEASE_SERVER_URL: string;
}

export const PRODUCTION_ORIGINS: ServerOriginDefaults = {
	KELVARO_CONTENT_SERVER_URL: 'https://content.veltranedb.com',
	KELVARO_RELEASE_SERVER_URL: 'https://releases.veltranedb.com'
};

/**
 * The origin that `value` names, without a trailing slash. Throws for anything that is not a
 * bare http(s) origin, so that a mistyped setting fails the build instead of the program.
 */
export function originOf(name: string, value: string): string {
	let url: URL;
	try {
		url = new URL(value);
	} catch {
		throw new Error(`${name} must be an origin such as https://example.com, not "${value}"`);
	}
	const bare =
		(url.protocol === 'https:' || url.protocol === 'http:') &&
		url.username === '' &&
		url.password === '' &&
		url.pathname === '/' &&
		url.search === '' &&
		url.hash === '' &&
		!value.endsWith('?') &&
		!value.endsWith('#');
	if (!bare) {
		throw new Error(`${name} must be an origin such as https://example.com, not "${value}"`);
	}
	return url.origin;
}

/** Vite `define` entries for the two origins, read from `env`. */
export function serverOriginDefines(
	env: Record<string, string | undefined>,
	defaults: ServerOriginDefaults = PRODUCTION_ORIGINS
): Record<string, string> {
	const pick = (name: keyof ServerOriginDefaults) => {
		const value = env[name];
		return originOf(name, value === undefined || value === '' ? defaults[name] : value);
	};
	return {
		__KELVARO_CONTENT_SERVER_URL__: JSON.stringify(pick('KELVARO_CONTENT_SERVER_URL')),
		__KELVARO_RELEASE_SERVER_URL__: JSON.stringify(pick('KELVARO_RELEASE_SERVER_URL'))
	};
}
