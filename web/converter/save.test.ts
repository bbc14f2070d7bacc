import { describe, expect, it, vi } from 'vitest';
import { emptyKzvDocument } from '#kzv/types.ts';
import { saveDialogOptions, saveFailedText, saveKzvFile } from './save.ts';

describe('the save dialog proposes the dropped file name', () => {
	it.each([
		['Moby Dick', 'Moby Dick.kzv'],
		['Besetzung.Staffel1', 'Besetzung.Staffel1.kzv'],
		['', 'converted.kzv']
	])('%j gives %j', (fileName, defaultPath) => {
		expect(saveDialogOptions(fileName)).toEqual({
			filters: [{ name: 'KZV Datei', extensions: ['kzv'] }],
			canCreateDirectories: true,
			defaultPath
		});
	});
});

describe('saveKzvFile', () => {
	const doc = emptyKzvDocument();

	it('writes the document to the chosen path', async () => {
		const save = vi.fn(async () => '/home/e/Moby Dick.kzv');
		const write = vi.fn(async () => {});
		expect(await saveKzvFile(doc, 'Moby Dick', { save, write })).toBe('/home/e/Moby Dick.kzv');
		expect(save).toHaveBeenCalledWith(saveDialogOptions('Moby Dick'));
		expect(write).toHaveBeenCalledExactlyOnceWith(doc, '/home/e/Moby Dick.kzv');
	});

	it('writes nothing when the dialog is cancelled', async () => {
		const write = vi.fn(async () => {});
		expect(await saveKzvFile(doc, 'x', { save: async () => null, write })).toBeNull();
		expect(write).not.toHaveBeenCalled();
	});

	it.each([
		['the dialog', async () => Promise.reject('dialog failed'), async () => {}, 'dialog failed'],
		[
			'the write',
			async () => '/ro/x.kzv',
			async () => Promise.reject('failed to write bytes to file at path: /ro/x.kzv'),
			'failed to write bytes to file at path: /ro/x.kzv'
		]
	])('passes on a failure of %s', async (_what, save, write, message) => {
		await expect(saveKzvFile(doc, 'x', { save, write })).rejects.toBe(message);
	});
});

describe('the notice of a failed save', () => {
	it.each([
		['a text of the file service', 'forbidden path: /etc/x.kzv', 'Die KZV-Datei wurde nicht gespeichert. forbidden path: /etc/x.kzv'],
		['an error', new Error('failed to write bytes'), 'Die KZV-Datei wurde nicht gespeichert. failed to write bytes'],
		['an empty text', '', 'Die KZV-Datei wurde nicht gespeichert.']
	])('leads %s with the German sentence', (_what, error, text) => {
		expect(saveFailedText(error)).toBe(text);
	});
});
