// The router's start-up reads its public run-time settings from `_app/env.js`, and writes that
// module only when some page uses such a setting. No page here does, so the build writes the
// same module with an empty `env` itself: the stored front end then always holds it.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Adapter } from '@sveltejs/kit';

/** The module that the router would write for a front end without public run-time settings. */
export const EMPTY_ENV_MODULE = 'export const env={}';

/** `adapter`, followed by writing `<out>/<app dir>/env.js` when the router wrote none. */
export function withEnvModule(adapter: Adapter, out: string): Adapter {
	return {
		...adapter,
		async adapt(builder) {
			await adapter.adapt(builder);
			const file = path.join(out, builder.config.appDir, 'env.js');
			if (existsSync(file)) return;
			mkdirSync(path.dirname(file), { recursive: true });
			writeFileSync(file, EMPTY_ENV_MODULE);
		}
	};
}
