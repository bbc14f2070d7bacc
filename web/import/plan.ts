// The import plan: the ordered steps that enter one KZV document into the content server.

import type { CrewEntry, EnsembleEntry, KzvDocument, NamedRole } from '#kzv/types.ts';
import { splitPersonName } from './name.ts';

export type ImportAction =
	| 'createPerson'
	| 'createNamedRole'
	| 'createEnsembleRole'
	| 'createCrewRole'
	| 'updateMediaTimestamp';

export type StepStatus = 'pending' | 'inProgress' | 'completed' | 'failed';

/** A failed step's data is a copy of its data with the reason added. */
export type WithError<T> = T & { error?: string };

/**
 * The person to create: the two halves of the name, and the name itself, by which the entries
 * that wait for this person are found once it exists.
 */
export interface PersonStepData {
	firstName: string;
	lastName: string;
	name: string;
}

interface StepBase<A extends ImportAction, D> {
	action: A;
	label: string;
	data: WithError<D>;
	status: StepStatus;
}

// Role steps hold the document's own entry, not a copy, so that a link set by a person step is
// seen by the role steps that follow it.
export type ImportStep =
	| StepBase<'createPerson', PersonStepData>
	| StepBase<'createNamedRole', NamedRole>
	| StepBase<'createEnsembleRole', EnsembleEntry>
	| StepBase<'createCrewRole', CrewEntry>
	| StepBase<'updateMediaTimestamp', Record<never, never>>;

/** A step as it is handed to `addStep`, before it has a status. */
export type NewImportStep = ImportStep extends infer S ? (S extends ImportStep ? Omit<S, 'status'> : never) : never;

export type PersonEntry =
	| { kind: 'namedRoles'; entry: NamedRole }
	| { kind: 'ensembleRoles'; entry: EnsembleEntry }
	| { kind: 'crewRoles'; entry: CrewEntry };

/** The name under which a role entry's person is created and found: the crew's `person`, else the German voice. */
export function personNameOf(item: PersonEntry): string | null {
	return item.kind === 'crewRoles' ? item.entry.person : item.entry.germanVoice;
}

/** Every role entry of the document, named roles first, then ensemble, then crew, each in list order. */
export function roleEntries(doc: KzvDocument): PersonEntry[] {
	return [
		...doc.namedRoles.map((entry) => ({ kind: 'namedRoles' as const, entry })),
		...doc.ensembleRoles.map((entry) => ({ kind: 'ensembleRoles' as const, entry })),
		...doc.crewRoles.map((entry) => ({ kind: 'crewRoles' as const, entry }))
	];
}

/**
 * The distinct names of the unlinked entries, in the order first seen. A name that is absent or
 * holds only whitespace names nobody: creating a person for it would leave an empty record on
 * the server, so such an entry gets no person and its role step fails for want of a link.
 */
export function namesToCreate(doc: KzvDocument): string[] {
	const names = new Set<string>();
	for (const item of roleEntries(doc)) {
		if (item.entry.personLink !== null && item.entry.personLink !== undefined) continue;
		const name = personNameOf(item);
		if (name === null || name === undefined || name.trim() === '') continue;
		names.add(name);
	}
	return [...names];
}

function who(linkedName: string | null, ownName: string | null): string {
	return linkedName ?? ownName ?? '-';
}

/** The steps of the plan, in the order they run; the last one always marks the media record. */
export function planSteps(doc: KzvDocument): NewImportStep[] {
	const steps: NewImportStep[] = [];
	for (const name of namesToCreate(doc)) {
		const [firstName, lastName] = splitPersonName(name);
		steps.push({ action: 'createPerson', label: `Person anlegen: ${name}`, data: { firstName, lastName, name } });
	}
	for (const role of doc.namedRoles) {
		steps.push({
			action: 'createNamedRole',
			label: `Benannte Rolle anlegen: ${role.roleName ?? '-'} (${who(role.personLinkName, role.germanVoice)})`,
			data: role
		});
	}
	for (const entry of doc.ensembleRoles) {
		steps.push({
			action: 'createEnsembleRole',
			label: `Ensemble-Eintrag anlegen: ${who(entry.personLinkName, entry.germanVoice)}`,
			data: entry
		});
	}
	for (const entry of doc.crewRoles) {
		steps.push({
			action: 'createCrewRole',
			label: `Crew-Eintrag anlegen: ${who(entry.personLinkName, entry.person)} als ${entry.role ?? '-'}`,
			data: entry
		});
	}
	steps.push({ action: 'updateMediaTimestamp', label: 'Medien-Timestamp aktualisieren', data: {} });
	return steps;
}
