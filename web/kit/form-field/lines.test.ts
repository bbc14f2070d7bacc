import { describe, expect, it } from 'vitest';
import { describedBy } from './lines';

describe("a field's description", () => {
	it.each([
		['nothing', {}, undefined, undefined],
		['the error line', { error: 'Ungültiger API-Key' }, undefined, 'zeq-1-error'],
		['the note line', { note: 'Suche...' }, undefined, 'zeq-1-note'],
		['error, note and the caller\'s own, in that order', { error: 'x', note: 'y' }, 'hint', 'zeq-1-error zeq-1-note hint'],
		['an empty error or note as none', { error: '', note: '' }, '', undefined],
		['the caller\'s own alone', {}, 'hint', 'hint']
	])('%s', (_what, lines, own, want) => {
		expect(describedBy('zeq-1', lines, own)).toBe(want);
	});
});
