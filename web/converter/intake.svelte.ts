// The converter page's intake: a dropped `.tsv` file is loaded into a linked document while the
// page waits, and a rejected drop becomes the page's intake error.

import type { KzvDocument } from '#kzv/types.ts';

export type ConverterState = 'file-select' | 'fetching-data' | 'configuration';

export class ConverterIntake {
	state: ConverterState = $state('file-select');
	error: string | null = $state(null);
	document: KzvDocument | null = $state(null);
	fileName = $state('');
	#load: (path: string) => Promise<KzvDocument>;
	#latest = 0;

	constructor(load: (path: string) => Promise<KzvDocument>) {
		this.#load = load;
	}

	reject(message: string): void {
		this.error = message;
	}

	/**
	 * Loads the dropped file. A load that fails leaves the page without a document. When a second
	 * file is dropped before the first has loaded, the later drop wins: the page ends with its
	 * document and name only, whichever load finishes first.
	 */
	async file(path: string, name: string): Promise<void> {
		const drop = ++this.#latest;
		this.error = null;
		this.fileName = name;
		this.state = 'fetching-data';
		let loaded: KzvDocument | null = null;
		try {
			loaded = await this.#load(path);
		} catch (error) {
			console.error(error);
		}
		if (drop !== this.#latest) return;
		this.document = loaded;
		this.state = 'configuration';
	}
}
