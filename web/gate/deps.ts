// The gate's parameters as the program runs it: the real release server, app version, router
// and person directory.
import { goto } from '$app/navigation';
import { getVersion } from '#host-api/app.ts';
import type { GateDeps } from './gate.ts';
import { showGateFailure } from './failure.ts';
import { lazyRebuildJob } from './lazy-job.ts';
import { fetchVersionText } from './version.ts';

export const gateDeps: GateDeps = {
	fetchVersionText: () => fetchVersionText(),
	appVersion: getVersion,
	navigate: (path) => goto(path),
	createUpdater: () =>
		lazyRebuildJob(async () => {
			const { PeopleDatabaseUpdater } = await import('#people/updater.ts');
			return new PeopleDatabaseUpdater();
		}),
	// The host's page script turns the page's alert into a native message box.
	alert: (text) => window.alert(text),
	fail: (error) => showGateFailure(error)
};
