// The gate tests' rebuild job: its status and progress are what the test sets; `start` only
// records the key and reports "in-progress".
import type { RefreshProgress, UpdaterStatus } from '#people/updater.ts';
import type { RebuildJob } from './gate.ts';

export class FakeRebuildJob implements RebuildJob {
	status: UpdaterStatus = 'idle';
	progress: RefreshProgress = { progress: 0, goal: 0 };
	keys: string[] = [];
	async start(key: string) {
		this.keys.push(key);
		this.status = 'in-progress';
	}
	getStatus() {
		return this.status;
	}
	getProgress() {
		return { ...this.progress };
	}
}
