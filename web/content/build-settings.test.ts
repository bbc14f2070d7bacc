import { describe, expect, it } from 'vitest';
import { originOf, serverOriginDefines } from './build-settings.ts';

describe('server origins', () => {
	const accepted: [string, string][] = [
		['https://content.veltranedb.com', 'https://content.veltranedb.com'],
		['https://content.veltranedb.com/', 'https://content.veltranedb.com'],
		['http://127.0.0.1:47801', 'http://127.0.0.1:47801'],
		['HTTPS://Content.Example.COM:443', 'https://content.example.com']
	];
	it.each(accepted)('%s is the origin %s', (value, origin) => {
		expect(originOf('X', value)).toBe(origin);
	});

	const refused = [
		'content.veltranedb.com',
		'https://content.veltranedb.com/api',
		'https://content.veltranedb.com/?a=1',
		'https://content.veltranedb.com?',
		'https://content.veltranedb.com/#top',
		'https://user:pw@content.veltranedb.com',
		'ftp://content.veltranedb.com',
		'file:///srv'
	];
	it.each(refused)('refuses %s', (value) => {
		expect(() => originOf('KELVARO_CONTENT_SERVER_URL', value)).toThrow(/KELVARO_CONTENT_SERVER_URL/);
	});

	it('falls back to the production servers when a variable is unset or empty', () => {
		expect(serverOriginDefines({ KELVARO_RELEASE_SERVER_URL: '' })).toEqual({
			__KELVARO_CONTENT_SERVER_URL__: '"https://content.veltranedb.com"',
			__KELVARO_RELEASE_SERVER_URL__: '"https://releases.veltranedb.com"'
		});
		expect(
			serverOriginDefines({
				KELVARO_CONTENT_SERVER_URL: 'http://127.0.0.1:47801/',
				KELVARO_RELEASE_SERVER_URL: 'http://127.0.0.1:47802'
			})
		).toEqual({
			__KELVARO_CONTENT_SERVER_URL__: '"http://127.0.0.1:47801"',
			__KELVARO_RELEASE_SERVER_URL__: '"http://127.0.0.1:47802"'
		});
	});
});
