import { describe, expect, it } from 'vitest';
import { createElementId } from './id';

describe('createElementId', () => {
	it('is "zeq-" and up to seven base-36 characters', () => {
		for (let i = 0; i < 200; i++) expect(createElementId()).toMatch(/^zeq-[0-9a-z]{1,7}$/);
	});

	it.each([
		[0.5, 'zeq-i'],
		[0.123456789, 'zeq-4fzzzxj'],
		[0.999999, 'zeq-zzzybj7'],
		[0, 'zeq-']
	])('takes characters 3 to 9 of the base-36 text of %s', (fraction, expected) => {
		expect(createElementId(() => fraction)).toBe(expected);
	});

	it('differs between calls', () => {
		const ids = new Set(Array.from({ length: 100 }, () => createElementId()));
		expect(ids.size).toBeGreaterThan(95);
	});
});
