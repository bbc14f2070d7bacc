// The page API of the host's app service.

import { invoke } from './core.ts';

/** The application's version, as the configuration names it ("1.0.0"). */
export function getVersion(): Promise<string> {
	return invoke<string>('plugin:app|version');
}
