// The importer page's state and what moves it on: taking the dropped file, looking up the media
// record's titles, building the plan and following its run. The page only draws this state.

import { KzvDecodeError } from '#kzv/codec.ts';
import { isKzvDocument, type FlagEntry, type KzvDocument, type MetadataEntry } from '#kzv/types.ts';
import type { ImportStep, StepStatus } from '#import/plan.ts';
import type { RestClient } from '#content/rest.ts';

export type PageState = 'file-select' | 'parsing' | 'preparation' | 'importing';
export type RunState = 'pending' | 'ongoing' | 'errors' | 'success';

/** The value of the media-id field: a number, or null (or text) while it holds none. */
export type MediaIdField = number | string | null;

/** The last title lookup: still waiting, found (for which id, with its titles), or not found. */
export type MediaLookup =
	| { state: 'loading' }
	| { state: 'found'; mediaId: number; titles: string }
	| { state: 'not-found' };

/** What the page needs of an importer: its live step list and the run. */
export interface PlanRunner {
	getSteps(): ImportStep[];
	nextStep(): Promise<void>;
}

export interface ImporterPageDeps {
	/** The page's own client, for the title lookups. */
	client: Pick<RestClient, 'get'>;
	/** The editor's API key; every importer is made with it. */
	apiKey: string;
	/** Reads the MessagePack value of a `.kzv` file. */
	readDocument: (path: string) => Promise<unknown>;
	createImporter: (mediaId: number, doc: KzvDocument, apiKey: string) => PlanRunner;
}

export const REFRESH_MS = 250;

const NOT_FOUND: MediaLookup = { state: 'not-found' };

/**
 * The media record's id that the field names: a whole number above 0. Anything else names no
 * record, so nothing is looked up or imported for it: a fraction would otherwise be cut to a
 * different record's id at import time than the one whose titles were shown.
 */
export function mediaIdOf(value: MediaIdField | undefined): number | undefined {
	let id: number;
	if (typeof value === 'number') id = value;
	else if (typeof value === 'string' && /^\s*\d+\s*$/.test(value)) id = Number(value);
	else return undefined;
	return Number.isSafeInteger(id) && id > 0 ? id : undefined;
}

/** The non-empty titles of a media record, German first, joined by " / ". */
export function titlesText(media: unknown): string {
	const record = (media ?? {}) as Record<string, unknown>;
	return ['titleDe', 'titleOriginal', 'titleOriginalRomanized']
		.map((field) => record[field])
		.filter((title): title is string => typeof title === 'string' && title !== '')
		.join(' / ');
}

/** Looks the media record up; any failure, and an answer without `data`, count as not found. */
export async function findMediaTitles(client: Pick<RestClient, 'get'>, mediaId: number): Promise<MediaLookup> {
	try {
		const answer = await client.get<{ data?: unknown }>(`/items/media/${mediaId}`, {
			fields: ['titleDe', 'titleOriginal', 'titleOriginalRomanized']
		});
		const data = answer?.data;
		if (data === undefined || data === null || typeof data !== 'object') return NOT_FOUND;
		return { state: 'found', mediaId, titles: titlesText(data) };
	} catch {
		return NOT_FOUND;
	}
}

/** The further data the editor enters by hand: entries with a value that is neither absent nor "". */
export function visibleMetadata(doc: KzvDocument): MetadataEntry[] {
	return doc.metadata.filter((entry) => entry.value !== null && entry.value !== undefined && entry.value !== '');
}

/** The flags that are set. */
export function activeFlags(doc: KzvDocument): FlagEntry[] {
	return doc.flags.filter((entry) => entry.value === true);
}

/** How the step table shows a status: its sign and its word. */
export const STEP_LOOK: Record<StepStatus, { sign: string; word: string }> = {
	completed: { sign: '✅', word: 'Abgeschlossen' },
	inProgress: { sign: '⏳', word: 'In Bearbeitung...' },
	failed: { sign: '❌', word: 'Fehlgeschlagen' },
	pending: { sign: '⬜', word: 'Ausstehend' }
};

/** The notice of a run that has started: its heading (none while it goes) and its text. */
export const RUN_NOTICE: Record<Exclude<RunState, 'pending'>, { heading?: string; text: string }> = {
	ongoing: {
		text: 'Der Import läuft. Bitte warte, bis alle Schritte abgeschlossen sind. Schließe auf keinen Fall das Fenster.'
	},
	errors: {
		heading: 'Import abgeschlossen mit Fehlern',
		text: 'Der Import wurde abgeschlossen, jedoch sind einige Schritte fehlgeschlagen. Bitte überprüfe die untenstehenden Schritte und führe sie ggf. manuell durch.'
	},
	success: {
		heading: 'Import erfolgreich abgeschlossen',
		text: 'Alle Schritte wurden erfolgreich abgeschlossen. Bitte überprüfe den Eintrag im CMS und schalte ihn bei Bedarf frei.'
	}
};

/**
 * What a screen reader is told of the run in this state: its notice, heading first, read as one
 * text; nothing before the run. The steps themselves are not told one by one.
 */
export function runAnnouncement(state: RunState): string {
	if (state === 'pending') return '';
	const { heading, text } = RUN_NOTICE[state];
	return heading ? `${heading}. ${text}` : text;
}

const ended = (step: ImportStep) => step.status === 'completed' || step.status === 'failed';

/**
 * Why a dropped file could not be read, in the editors' words: the decoder's and the host's own
 * texts are English and technical, so they only go to the console.
 */
function readFailureReason(error: unknown): string {
	if (error instanceof KzvDecodeError) {
		return error.empty ? 'Die Datei ist leer.' : 'Die Datei ist unvollständig oder beschädigt.';
	}
	return 'Die Datei konnte nicht geöffnet werden.';
}

export class ImporterModel {
	pageState: PageState = $state('file-select');
	intakeError: string | null = $state(null);
	document: KzvDocument | null = $state.raw(null);
	mediaId: MediaIdField = $state(null);
	lookup: MediaLookup = $state.raw({ state: 'loading' });
	confirmed = $state(false);
	importer: PlanRunner | null = $state.raw(null);
	/** What the step table draws: copies of the importer's steps as of the last refresh. */
	steps: ImportStep[] = $state.raw([]);
	runState: RunState = $state('pending');
	/** Counts failed intakes, so that the page can offer a fresh drop zone after each. */
	intakeAttempt = $state(0);

	#deps: ImporterPageDeps;
	#lookups = 0;
	#timer: ReturnType<typeof setInterval> | undefined;

	constructor(deps: ImporterPageDeps) {
		this.#deps = deps;
	}

	/** A drop that the zone refused; only while a file is still awaited. */
	reject(message: string): void {
		if (this.pageState === 'file-select') this.intakeError = message;
	}

	/**
	 * The intake of a dropped file. Only the first good drop is read: one that arrives while it
	 * is being read changes nothing, so the media id and its lookup belong to the document shown.
	 */
	async intake(path: string): Promise<void> {
		if (this.pageState !== 'file-select') return;
		this.intakeError = null;
		this.pageState = 'parsing';
		let value: unknown;
		try {
			value = await this.#deps.readDocument(path);
		} catch (error) {
			console.error(`The .kzv file ${path} could not be read:`, error);
			this.#failIntake(`Die KZV-Datei konnte nicht gelesen werden: ${readFailureReason(error)}`);
			return;
		}
		// A file may hold any MessagePack value; no plan is ever built from one that is no document.
		if (!isKzvDocument(value)) {
			this.#failIntake('Die Datei enthält kein KZV-Dokument.');
			return;
		}
		this.document = value;
		this.mediaId = value.mediaId ?? null;
		this.pageState = 'preparation';
		void this.lookupMediaTitle();
	}

	#failIntake(message: string): void {
		this.intakeError = message;
		this.pageState = 'file-select';
		this.intakeAttempt++;
	}

	/**
	 * Looks up the titles of the record that the field names. Only the lookup started last may
	 * set the result, so the titles shown always belong to the id in the field.
	 */
	async lookupMediaTitle(): Promise<void> {
		const ticket = ++this.#lookups;
		this.lookup = { state: 'loading' };
		const id = mediaIdOf(this.mediaId);
		const result = id === undefined ? NOT_FOUND : await findMediaTitles(this.#deps.client, id);
		if (ticket === this.#lookups) this.lookup = result;
	}

	/** "Weiter" may be pressed once the box is ticked and the record in the field has titles. */
	get canContinue(): boolean {
		const lookup = this.lookup;
		return (
			this.confirmed &&
			lookup.state === 'found' &&
			lookup.titles !== '' &&
			lookup.mediaId === mediaIdOf(this.mediaId)
		);
	}

	/** Builds the plan for the record whose titles were found; nothing is sent yet. */
	prepareImport(): void {
		if (this.pageState !== 'preparation' || !this.document || !this.canContinue) return;
		const mediaId = mediaIdOf(this.mediaId)!;
		this.importer = this.#deps.createImporter(mediaId, this.document, this.#deps.apiKey);
		this.#refresh();
		this.pageState = 'importing';
	}

	/** Starts the run once and follows it on a timer until every step has ended. */
	runImport(): void {
		const importer = this.importer;
		if (!importer || this.runState !== 'pending') return;
		this.runState = 'ongoing';
		importer.nextStep().catch((error) => console.error(error));
		this.#timer = setInterval(() => this.#tick(), REFRESH_MS);
	}

	#tick(): void {
		const steps = this.#refresh();
		if (!steps.every(ended)) return;
		clearInterval(this.#timer);
		this.#timer = undefined;
		this.runState = steps.some((step) => step.status === 'failed') ? 'errors' : 'success';
	}

	#refresh(): ImportStep[] {
		const steps = this.importer?.getSteps() ?? [];
		this.steps = steps.map((step) => ({ ...step }) as ImportStep);
		return steps;
	}
}
