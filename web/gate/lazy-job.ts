// A rebuild job whose code is loaded only when it starts. The person directory brings the REST
// client and its query encoder with it, a sixth of the script that the start page would
// otherwise compile before its first frame, and none of it is needed until the gate has checked
// the version and the key.
import type { RebuildJob } from './gate.ts';

export function lazyRebuildJob(load: () => Promise<RebuildJob>): RebuildJob {
	let job: RebuildJob | null = null;
	let loadFailed = false;
	return {
		async start(apiKey: string) {
			try {
				job = await load();
			} catch (error) {
				// A job that cannot even be loaded has failed like one that stops.
				loadFailed = true;
				throw error;
			}
			await job.start(apiKey);
		},
		// Until its code is there the job has not started.
		getStatus: () => (job ? job.getStatus() : loadFailed ? 'failed' : 'idle'),
		getProgress: () => (job ? job.getProgress() : { progress: 0, goal: 0 })
	};
}
