import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { contrast, NEUTRAL_BADGE, parseColour, textOn, WHITE, BLACK, type Rgb } from './role-badge.ts';

const theme = readFileSync(new URL('../../kit/theme.css', import.meta.url), 'utf8');
const hue = Number(/--zeq-theme-hue:\s*([\d.]+)/.exec(theme)![1]);
const declared = (name: string) => new RegExp(`--color-${name}:\\s*([^;]+);`).exec(theme)![1].trim();
const gamma = (c: number) => 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);

// The two theme colours the neutral badge stands on, computed from the theme's own declarations:
// a grey in OKLCH (no chroma) and a colour of the theme hue in HSL.
function grey(oklch: string): Rgb {
	const [, l, chroma] = /^oklch\(([\d.]+)% ([\d.]+) /.exec(oklch)!;
	expect(Number(chroma)).toBe(0);
	const v = gamma((Number(l) / 100) ** 3);
	return [v, v, v];
}
function ofHue(hsl: string): Rgb {
	const [, s, l] = /^hsl\(var\(--zeq-theme-hue\) ([\d.]+)% ([\d.]+)%\)$/.exec(hsl)!.map(Number);
	const c = (1 - Math.abs((2 * l) / 100 - 1)) * (s / 100);
	const f = (n: number) => {
		const k = (n + hue / 30) % 12;
		return 255 * (l / 100 - (c / 2) * Math.max(-1, Math.min(k - 3, 9 - k, 1)));
	};
	return [f(0), f(8), f(4)];
}

describe('the neutral badge', () => {
	it('stands on neutral-200 in the light scheme and dark-700 in the dark one, as the theme declares them', () => {
		expect(NEUTRAL_BADGE.class.split(' ')).toEqual(['bg-neutral-200', 'text-black', 'dark:bg-dark-700', 'dark:text-white']);
		const near = (a: Rgb, b: Rgb) => a.forEach((v, i) => expect(Math.abs(v - b[i])).toBeLessThanOrEqual(1));
		near(NEUTRAL_BADGE.light.background, grey(declared('neutral-200')));
		near(NEUTRAL_BADGE.dark.background, ofHue(declared('dark-700')));
		expect([NEUTRAL_BADGE.light.text, NEUTRAL_BADGE.dark.text]).toEqual([BLACK, WHITE]);
	});
});

describe('colours', () => {
	it.each([
		['#fff', [255, 255, 255]],
		['#1B2A4A', [27, 42, 74]],
		['#2f6fdfcc', [47, 111, 223]],
		['rgb(47 111 223 / 50%)', [47, 111, 223]],
		['rgba(0, 128, 255, 0.5)', [0, 128, 255]],
		['#12', null],
		['kein-farbton', null]
	] as [string, Rgb | null][])('%s', (text, rgb) => {
		expect(parseColour(text)).toEqual(rgb);
	});

	it('the text is the one of white and black that contrasts more', () => {
		expect(textOn([255, 255, 255])).toEqual(BLACK);
		expect(textOn([0, 0, 0])).toEqual(WHITE);
		expect(textOn([255, 0, 0])).toEqual(BLACK);
		expect(textOn([47, 111, 223])).toEqual(WHITE);
		expect(contrast(WHITE, BLACK)).toBeCloseTo(21);
	});
});
