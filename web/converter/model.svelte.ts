// The configurator's state and what moves it on: the cell check with its progress, the person
// search that is open, linking from it, and saving with its failure. The view only draws this
// state; the document and its file name stay the page's and are read when they are needed.

import type { KzvDocument, RoleTableKey } from '#kzv/types.ts';
import { cellKey, validateCells, type CellTint, type CheckedColumn } from './cells.ts';
import { TINT_CLASS } from './badges.ts';
import { linkPerson, type SearchTarget } from './linking.ts';
import { saveFailedText, saveKzvFile, type SaveSteps } from './save.ts';

export interface ConfiguratorSource {
	/** The document as the page holds it; links change it in place. */
	document(): KzvDocument;
	/** The dropped file's name, which the save dialog proposes. */
	fileName(): string;
}

export class ConfiguratorModel {
	/** The entry whose person search is open, or null. */
	searchTarget: SearchTarget | null = $state(null);
	checked = $state(0);
	total = $state(0);
	warnings: string[] = $state([]);
	errors: string[] = $state([]);
	tints: Map<string, CellTint> = $state(new Map());
	saveError: string | null = $state(null);

	#source: ConfiguratorSource;
	#steps: SaveSteps;

	constructor(source: ConfiguratorSource, steps: SaveSteps) {
		this.#source = source;
		this.#steps = steps;
	}

	/** Checks every cell of the document, counting the progress as it goes. */
	check(): void {
		this.checked = 0;
		const result = validateCells(this.#source.document(), (done, all) => {
			this.checked = done;
			this.total = all;
		});
		this.total = result.total;
		this.tints = result.tints;
		this.warnings = result.warnings;
		this.errors = result.errors;
	}

	/** The tint class of a checked cell, "" for a cell without a tint. */
	tint(table: RoleTableKey, row: number, column: CheckedColumn): string {
		const value = this.tints.get(cellKey(table, row, column));
		return value === undefined ? '' : TINT_CLASS[value];
	}

	openSearch(target: SearchTarget): void {
		this.searchTarget = target;
	}

	closeSearch(): void {
		this.searchTarget = null;
	}

	/** Links the searched entry to the chosen person and closes the search. */
	link(id: number, primaryName: string): void {
		linkPerson(this.#source.document(), this.searchTarget, { id, primaryName });
		this.searchTarget = null;
	}

	async save(): Promise<void> {
		this.saveError = null;
		try {
			// The file holds the document as it stands now, not the page's live state.
			const doc = $state.snapshot(this.#source.document()) as KzvDocument;
			await saveKzvFile(doc, this.#source.fileName(), this.#steps);
		} catch (error) {
			this.saveError = saveFailedText(error);
		}
	}
}
