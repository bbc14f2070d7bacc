import type { DropPayload } from './controller';

/**
 * A stand-in for the web view's drag-and-drop reports: records subscriptions, delivers payloads
 * to the live ones and counts how often the subscription was ended.
 */
export class FakeDragSource {
	handlers = new Set<(payload: DropPayload) => void>();
	subscribed = 0;
	unsubscribed = 0;
	#gate: Promise<void> = Promise.resolve();

	/** Holds back the answer of the next subscription until `release` is called. */
	holdSubscription(): () => void {
		let release!: () => void;
		this.#gate = new Promise((r) => (release = r));
		return release;
	}

	subscribe = async (handler: (payload: DropPayload) => void) => {
		this.subscribed++;
		await this.#gate;
		this.handlers.add(handler);
		return async () => {
			this.unsubscribed++;
			this.handlers.delete(handler);
		};
	};

	get live(): number {
		return this.handlers.size;
	}

	emit(payload: DropPayload): void {
		for (const handler of [...this.handlers]) handler(payload);
	}

	drop(paths?: unknown): void {
		this.emit({ type: 'drop', paths, position: { x: 10, y: 20 } });
	}
}

/** The last path component, as the path service gives it for Linux paths. */
export async function fakeBasename(path: string): Promise<string> {
	const trimmed = path.replace(/\/+$/, '');
	const base = trimmed.slice(trimmed.lastIndexOf('/') + 1);
	if (base === '' || base === '..' || base === '.') throw 'path does not have a basename';
	return base;
}

/** Lets every pending promise callback run. */
export const settle = () => new Promise((r) => setTimeout(r, 0));
