// Bundles page-api.ts for the page, with the content server's origin fixed as the front end's
// build fixes it, so that the modules under test talk to a stand-in server.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../../..');
const esbuild = createRequire(path.join(repoRoot, 'web/package.json'))('esbuild');

/** The bundle's source text, for `page.addScriptTag({ content })`. */
export async function pageBundle(contentOrigin, releaseOrigin = 'http://127.0.0.1:9') {
	const result = await esbuild.build({
		entryPoints: [path.join(here, 'page-api.ts')],
		bundle: true,
		format: 'iife',
		platform: 'browser',
		target: 'es2022',
		write: false,
		logLevel: 'silent',
		define: {
			__KELVARO_CONTENT_SERVER_URL__: JSON.stringify(contentOrigin),
			__KELVARO_RELEASE_SERVER_URL__: JSON.stringify(releaseOrigin)
		}
	});
	return result.outputFiles[0].text;
}
