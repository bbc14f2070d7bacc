// Running an import plan: one step at a time in plan order, one request each. A failed step
// keeps its reason in its data and the run goes on, so the media record is always marked last.

import type { CrewEntry, EnsembleEntry, KzvDocument, NamedRole } from '#kzv/types.ts';
import type { RestClient } from '#content/rest.ts';
import { personNameOf, type ImportStep } from './plan.ts';

/** What a run needs of its importer. */
export interface RunningImporter {
	readonly steps: ImportStep[];
	readonly mediaId: number;
	readonly kzv: KzvDocument;
	readonly rest: RestClient;
}

export const NO_PERSON_LINKED = 'Keine Person verlinkt';

// A run started twice would send every pending step twice; the second caller joins the first run.
const runs = new WeakMap<RunningImporter, Promise<void>>();

/** Runs every pending step, the first pending one each time, until none is left. */
export function runPendingSteps(importer: RunningImporter): Promise<void> {
	let run = runs.get(importer);
	if (!run) {
		run = (async () => {
			try {
				for (let step = firstPending(importer); step; step = firstPending(importer)) {
					await executeImportStep(importer, step);
				}
			} finally {
				runs.delete(importer);
			}
		})();
		runs.set(importer, run);
	}
	return run;
}

function firstPending(importer: RunningImporter): ImportStep | undefined {
	return importer.steps.find((step) => step.status === 'pending');
}

/** Runs one step: "inProgress" while its request is out, then "completed" or "failed". */
export async function executeImportStep(importer: RunningImporter, step: ImportStep): Promise<void> {
	step.status = 'inProgress';
	try {
		await perform(importer, step);
		step.status = 'completed';
	} catch (error) {
		step.status = 'failed';
		step.data = { ...step.data, error: reasonOf(error) } as typeof step.data;
	}
}

function reasonOf(error: unknown): string {
	if (error instanceof Error) return error.message;
	return typeof error === 'string' ? error : String(error);
}

async function perform(importer: RunningImporter, step: ImportStep): Promise<void> {
	const { rest, mediaId } = importer;
	switch (step.action) {
		case 'createPerson': {
			const answer = await rest.post('/items/person', {
				names: [
					{
						firstName: step.data.firstName,
						lastName: step.data.lastName,
						artistName: true,
						default: true,
						birthName: false,
						nickname: false,
						realName: false
					}
				]
			});
			const id = (answer as { data?: { id?: unknown } } | undefined)?.data?.id;
			if (typeof id !== 'number' || !Number.isSafeInteger(id)) {
				throw new Error('the content server gave no id for the new person');
			}
			linkWaitingEntries(importer, step.data.name, id);
			return;
		}
		case 'createNamedRole': {
			const entry: NamedRole = step.data;
			const personId = linkOf(entry);
			await rest.post('/items/media_person', {
				media_id: mediaId,
				person_id: personId,
				roleName: entry.roleName ?? null,
				originalVoice: entry.originalVoice ?? null,
				sourceQuality: entry.sourceQuality ?? null,
				roleType: entry.roleType ?? null,
				episodes: entry.episodes ?? null
			});
			return;
		}
		case 'createEnsembleRole': {
			const entry: EnsembleEntry = step.data;
			const personId = linkOf(entry);
			await rest.post('/items/media_person_1', {
				media_id: mediaId,
				person_id: personId,
				sourceQuality: entry.sourceQuality ?? null,
				episodes: entry.episodes ?? null,
				additionalInfo: entry.note ?? null
			});
			return;
		}
		case 'createCrewRole': {
			const entry: CrewEntry = step.data;
			const personId = linkOf(entry);
			await rest.post('/items/media_person_2', {
				media_id: mediaId,
				person_id: personId,
				role: entry.role ?? null,
				sourceQuality: entry.sourceQuality ?? null,
				episodes: entry.episodes ?? null,
				additionalInfo: entry.note ?? null
			});
			return;
		}
		case 'updateMediaTimestamp':
			await rest.patch(`/items/media/${mediaId}`, { updatedAt: Date.now() });
			return;
	}
}

// An entry without a person fails its step before anything is sent.
function linkOf(entry: NamedRole | EnsembleEntry | CrewEntry): number {
	if (entry.personLink === null || entry.personLink === undefined) throw new Error(NO_PERSON_LINKED);
	return entry.personLink;
}

/** Gives the new person's id to every role step still waiting for a person of that name. */
function linkWaitingEntries(importer: RunningImporter, name: string | undefined, id: number): void {
	// A person step added without the name it was made for waits for nobody.
	if (typeof name !== 'string') return;
	for (const step of importer.steps) {
		let waiting;
		switch (step.action) {
			case 'createNamedRole':
				waiting = personNameOf({ kind: 'namedRoles', entry: step.data });
				break;
			case 'createEnsembleRole':
				waiting = personNameOf({ kind: 'ensembleRoles', entry: step.data });
				break;
			case 'createCrewRole':
				waiting = personNameOf({ kind: 'crewRoles', entry: step.data });
				break;
			default:
				continue;
		}
		if (waiting === name && (step.data.personLink === null || step.data.personLink === undefined)) {
			step.data.personLink = id;
		}
	}
}
