// Saving the converted document: the save dialog proposes the dropped file's name, and the chosen
// path is written as a `.kzv` file.

import type { SaveDialogOptions } from '#host-api/dialog.ts';
import type { KzvDocument } from '#kzv/types.ts';

export function saveDialogOptions(fileName: string): SaveDialogOptions {
	return {
		filters: [{ name: 'KZV Datei', extensions: ['kzv'] }],
		canCreateDirectories: true,
		defaultPath: `${fileName === '' ? 'converted' : fileName}.kzv`
	};
}

export interface SaveSteps {
	/** The save dialog: the chosen path, or null when cancelled. */
	save: (options: SaveDialogOptions) => Promise<string | null>;
	write: (doc: KzvDocument, path: string) => Promise<void>;
}

/**
 * Asks for a target and writes the document there. Answers the written path, or null when the
 * dialog was cancelled; rejects with the dialog's or the writer's error text.
 */
export async function saveKzvFile(doc: KzvDocument, fileName: string, steps: SaveSteps): Promise<string | null> {
	const path = await steps.save(saveDialogOptions(fileName));
	if (path === null || path === undefined) return null;
	await steps.write(doc, path);
	return path;
}

/** The lead of the notice that a save failed; the dialog's or the writer's own text follows. */
export const SAVE_FAILED_TEXT = 'Die KZV-Datei wurde nicht gespeichert.';

/**
 * The notice text for a failed save: the German sentence first, then the service's own detail
 * (an error text such as "forbidden path: …"), which says why.
 */
export function saveFailedText(error: unknown): string {
	const detail = String(error instanceof Error ? error.message : error);
	return detail === '' ? SAVE_FAILED_TEXT : `${SAVE_FAILED_TEXT} ${detail}`;
}
