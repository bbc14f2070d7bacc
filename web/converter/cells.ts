// The one check of a loaded document's doubtful cells: episode lists, role types, source
// qualities, role names and original voices, judged by the value rules and reported as tinted
// cells and as lists of errors and warnings.

import { checkOriginalVoice, checkRoleName, isValidEpisodes, type CheckResult } from '#kzv/rules.ts';
import { RoleType, SourceQuality, type KzvDocument, type RoleTableKey } from '#kzv/types.ts';

export type CellTint = 'green' | 'yellow' | 'red';

/** The checked columns; the tables use the same names for the cells that show them. */
export type CheckedColumn = 'episodes' | 'roleType' | 'sourceQuality' | 'roleName' | 'originalVoice';

/** Names one cell of the three tables. */
export function cellKey(table: RoleTableKey, row: number, column: CheckedColumn): string {
	return `${table}:${row}:${column}`;
}

export interface CellCheck {
	/** Cells to check: five per named role, two per ensemble and crew entry. */
	total: number;
	/** Tints by `cellKey`; a cell that was passed over has none. */
	tints: Map<string, CellTint>;
	/** In the order found, grouped by kind of cell; a repeated text stands again. */
	errors: string[];
	warnings: string[];
}

const ROLE_TABLES: readonly RoleTableKey[] = ['namedRoles', 'ensembleRoles', 'crewRoles'];

/** What an episodes cell shows: the text, or the placeholder for an absent or empty one. */
export function episodesText(episodes: string | null | undefined): string {
	return episodes === null || episodes === undefined || episodes === '' ? 'n/a' : episodes;
}

export function cellCount(doc: KzvDocument): number {
	return doc.namedRoles.length * 5 + doc.ensembleRoles.length * 2 + doc.crewRoles.length * 2;
}

/**
 * Checks every doubtful cell of `doc` once, in five passes (one per kind of cell, each in table
 * and row order), and calls `onprogress` after each cell with the checked and total counts.
 * The document is only read.
 */
export function validateCells(
	doc: KzvDocument,
	onprogress?: (checked: number, total: number) => void
): CellCheck {
	const total = cellCount(doc);
	const result: CellCheck = { total, tints: new Map(), errors: [], warnings: [] };
	let checked = 0;
	const counted = () => {
		checked += 1;
		onprogress?.(checked, total);
	};
	const tint = (table: RoleTableKey, row: number, column: CheckedColumn, value: CellTint) =>
		result.tints.set(cellKey(table, row, column), value);
	const judged = (table: RoleTableKey, row: number, column: CheckedColumn, check: CheckResult) => {
		if (check.passed) tint(table, row, column, 'green');
		else if (check.level === 'warn') {
			result.warnings.push(check.message);
			tint(table, row, column, 'yellow');
		} else {
			result.errors.push(check.message);
			tint(table, row, column, 'red');
		}
	};

	for (const table of ROLE_TABLES) {
		doc[table].forEach((entry, row) => {
			const text = episodesText(entry.episodes).trim();
			if (text !== 'n/a') {
				if (isValidEpisodes(text)) tint(table, row, 'episodes', 'green');
				else {
					result.errors.push(`Eine Episodenangabe ist ungültig: ${text}`);
					tint(table, row, 'episodes', 'red');
				}
			}
			counted();
		});
	}

	doc.namedRoles.forEach((role, row) => {
		const text = (role.roleType ?? '').trim();
		if ((RoleType as readonly string[]).includes(text)) tint('namedRoles', row, 'roleType', 'green');
		else {
			result.errors.push(`Ein Rollentyp ist ungültig: ${text}`);
			tint('namedRoles', row, 'roleType', 'red');
		}
		counted();
	});

	for (const table of ROLE_TABLES) {
		doc[table].forEach((entry, row) => {
			const text = (entry.sourceQuality ?? '').trim();
			if ((SourceQuality as readonly string[]).includes(text)) tint(table, row, 'sourceQuality', 'green');
			else {
				result.warnings.push(`Eine Quellenqualität ist ungültig: ${text}`);
				tint(table, row, 'sourceQuality', 'yellow');
			}
			counted();
		});
	}

	doc.namedRoles.forEach((role, row) => {
		judged('namedRoles', row, 'roleName', checkRoleName(role.roleName));
		counted();
	});

	doc.namedRoles.forEach((role, row) => {
		judged('namedRoles', row, 'originalVoice', checkOriginalVoice(role.originalVoice ?? ''));
		counted();
	});

	return result;
}

/** Each distinct text once, at the place where it first occurs. */
export function distinctMessages(messages: readonly string[]): string[] {
	return [...new Set(messages)];
}

/**
 * How many distinct warnings and errors the check found, in words: "1 Warnung, 4 Fehler",
 * "Keine Warnungen, 2 Fehler", "Keine Warnungen, keine Fehler".
 */
export function messageCounts(warnings: readonly string[], errors: readonly string[]): string {
	const w = distinctMessages(warnings).length;
	const e = distinctMessages(errors).length;
	const warningsText = w === 0 ? 'Keine Warnungen' : w === 1 ? '1 Warnung' : `${w} Warnungen`;
	const errorsText = e === 0 ? 'keine Fehler' : `${e} Fehler`;
	return `${warningsText}, ${errorsText}`;
}
