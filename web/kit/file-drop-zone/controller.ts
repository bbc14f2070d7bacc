/** One drag-and-drop report as the zone receives it. */
export interface DropPayload {
	type: string;
	paths?: unknown;
	position?: { x: number; y: number };
}

export type Unsubscribe = () => unknown;

export interface DropZoneOptions {
	/** The accepted extension with its dot, compared case-sensitively with the path's end. */
	extension: string;
	onreject: (message: string) => void;
	onfile: (path: string, name: string) => unknown;
	/** Starts the one subscription to the web view's drag-and-drop reports. */
	subscribe: (handler: (payload: DropPayload) => void) => Promise<Unsubscribe>;
	/** The last component of a path; rejects when the path has none. */
	basename: (path: string) => Promise<string>;
	/** Told whenever the zone's tint, its waiting state or its listening changes. */
	onstate?: (state: { tinted: boolean; waiting: boolean; listening: boolean }) => void;
}

/** The message for a drop that cannot be taken, or undefined for an acceptable one. */
export function rejectionOf(paths: unknown, extension: string): string | undefined {
	if (!Array.isArray(paths)) return 'Keine Datei erkannt.';
	if (paths.length !== 1) return 'Bitte nur eine Datei gleichzeitig hochladen.';
	const [path] = paths;
	if (typeof path !== 'string' || !path.endsWith(extension)) {
		return `Nur ${extension} Dateien sind erlaubt.`;
	}
	return undefined;
}

/**
 * The drop zone's behaviour without its markup: it listens to the drag reports from `start`
 * until the page's intake of an accepted file has finished, or until `stop`.
 */
export class DropZoneController {
	tinted = false;
	waiting = true;
	#options: DropZoneOptions;
	#unsubscribe: Unsubscribe | undefined;
	#ended = false;

	constructor(options: DropZoneOptions) {
		this.#options = options;
	}

	/** Whether the subscription is in place. */
	get listening(): boolean {
		return this.#unsubscribe !== undefined;
	}

	async start(): Promise<void> {
		const unsubscribe = await this.#options.subscribe((payload) => void this.handle(payload));
		if (this.#ended) {
			// The page was left (or the intake finished) while the subscription was being made.
			await unsubscribe();
			return;
		}
		this.#unsubscribe = unsubscribe;
		this.#set({});
	}

	/** Ends the subscription for good; later reports change nothing. */
	async stop(): Promise<void> {
		this.#ended = true;
		const unsubscribe = this.#unsubscribe;
		this.#unsubscribe = undefined;
		if (unsubscribe) {
			this.#set({});
			await unsubscribe();
		}
	}

	async handle(payload: DropPayload): Promise<void> {
		if (this.#ended) return;
		switch (payload.type) {
			case 'over':
				this.#set({ tinted: true });
				return;
			case 'leave':
				this.#set({ tinted: false });
				return;
			case 'drop':
				this.#set({ tinted: false });
				await this.#drop(payload.paths);
				return;
			default:
				return;
		}
	}

	async #drop(paths: unknown): Promise<void> {
		const options = this.#options;
		const rejection = rejectionOf(paths, options.extension);
		if (rejection !== undefined) {
			options.onreject(rejection);
			return;
		}
		const path = (paths as string[])[0];
		let base: string;
		try {
			base = await options.basename(path);
		} catch {
			return; // a path without a base name is not a file to take
		}
		if (this.#ended) return;
		this.#set({ waiting: false });
		try {
			await options.onfile(path, base.slice(0, -4));
		} catch {
			return; // the page reports its own intake failures; the zone takes the next drop
		}
		await this.stop();
	}

	#set(change: Partial<{ tinted: boolean; waiting: boolean }>) {
		if (change.tinted !== undefined) this.tinted = change.tinted;
		if (change.waiting !== undefined) this.waiting = change.waiting;
		this.#options.onstate?.({
			tinted: this.tinted,
			waiting: this.waiting,
			listening: this.listening
		});
	}
}
