import { describe, expect, it } from 'vitest';
import { cn } from './cn';

describe('cn', () => {
	it.each([
		['a later horizontal space replaces an earlier one', ['px-4 py-2', 'px-2'], 'py-2 px-2'],
		['the caller wins over a component colour', ['bg-primary-500 text-white', 'bg-red-500'], 'text-white bg-red-500'],
		['theme colours of one property collapse', ['text-foreground', 'text-muted'], 'text-muted'],
		['a text size does not displace a text colour', ['text-sm', 'text-muted'], 'text-sm text-muted'],
		['variants are kept apart', ['hover:bg-tint/10', 'bg-transparent'], 'hover:bg-tint/10 bg-transparent'],
		['the same variant conflicts', ['hover:bg-tint/10', 'hover:bg-tint/5'], 'hover:bg-tint/5'],
		['a side space is overridden by a later axis space', ['pl-3 pr-3', 'px-1'], 'px-1']
	])('%s', (_name, inputs, expected) => {
		expect(cn(...inputs)).toBe(expected);
	});

	it('skips absent, false and empty values and takes lists and condition maps', () => {
		expect(cn('a', undefined, null, false, '', ['b', ['c']], { d: true, e: false, f: 1 })).toBe(
			'a b c d f'
		);
	});
});
