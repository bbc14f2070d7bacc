// The importer of one KZV document: its plan of steps and the REST client that runs them.

import type { KzvDocument } from '#kzv/types.ts';
import { createRestClient, type RestClient } from '#content/rest.ts';
import { planSteps, type ImportStep, type NewImportStep } from './plan.ts';
import { executeImportStep, runPendingSteps } from './runner.ts';

export class KzvImporter {
	/** The plan, in run order; the page reads the statuses from this very list. */
	readonly steps: ImportStep[] = [];
	readonly mediaId: number;
	/** Not copied: a run writes the new persons' ids into its role entries. */
	readonly kzv: KzvDocument;
	readonly rest: RestClient;

	constructor(mediaId: number, kzv: KzvDocument, apiKey: string) {
		this.mediaId = mediaId;
		this.kzv = kzv;
		this.rest = createRestClient(apiKey);
		this.initSteps();
	}

	addStep(step: NewImportStep): void {
		this.steps.push({ ...step, status: 'pending' } as ImportStep);
	}

	getSteps(): ImportStep[] {
		return this.steps;
	}

	/** Builds the plan; it replaces any earlier plan in place, so the list stays the same object. */
	initSteps(): void {
		this.steps.length = 0;
		for (const step of planSteps(this.kzv)) this.addStep(step);
	}

	/** Runs the import: every pending step in plan order, one request at a time. */
	nextStep(): Promise<void> {
		return runPendingSteps(this);
	}

	/** Runs one step and sets its status; a failure is kept in the step, never thrown. */
	executeStep(step: ImportStep): Promise<void> {
		return executeImportStep(this, step);
	}
}
