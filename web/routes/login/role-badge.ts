// How the role badge on the sign-in confirmation is drawn: on the role's own colour when it has
// one, on a neutral colour of the theme when it has none, and always with the one of white and
// black text that stands out more from the background.

/** An opaque colour in sRGB, each channel 0 to 255. */
export type Rgb = readonly [number, number, number];

export const WHITE: Rgb = [255, 255, 255];
export const BLACK: Rgb = [0, 0, 0];

/**
 * The badge of a role without a colour: the theme's neutral-200 in the light scheme and
 * dark-700 in the dark one, with the text that contrasts more on each. `rgb` is the sRGB value
 * of each of the two theme colours.
 */
export const NEUTRAL_BADGE = {
	class: 'bg-neutral-200 text-black dark:bg-dark-700 dark:text-white',
	light: { background: [229, 229, 229] as Rgb, text: BLACK },
	dark: { background: [49, 40, 67] as Rgb, text: WHITE }
} as const;

const HEX = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const RGB = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*(?:[,/]\s*[\d.]+%?\s*)?\)$/i;

/**
 * The sRGB value of a CSS colour text in hex or `rgb()` form; other forms (colour names, `hsl()`
 * and the like) are resolved by the document's style engine where there is one. Null when the
 * text names no colour that can be read. A colour's transparency is not taken into account.
 */
export function parseColour(text: string): Rgb | null {
	const value = text.trim();
	const hex = HEX.exec(value);
	if (hex) {
		let digits = hex[1];
		if (digits.length <= 4) digits = [...digits].map((d) => d + d).join('');
		return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16)) as unknown as Rgb;
	}
	const rgb = RGB.exec(value);
	if (rgb) return [rgb[1], rgb[2], rgb[3]].map((c) => Math.min(255, Math.round(Number(c)))) as unknown as Rgb;
	return resolved(value);
}

// A colour in a form of its own, as the style engine computes it (always `rgb()` in the web
// views); null without a document or when the engine does not take the text as a colour.
function resolved(value: string): Rgb | null {
	if (typeof document === 'undefined' || !document.body) return null;
	const probe = document.createElement('span');
	probe.style.color = value;
	if (probe.style.color === '') return null;
	document.body.appendChild(probe);
	try {
		const rgb = RGB.exec(getComputedStyle(probe).color);
		return rgb ? ([rgb[1], rgb[2], rgb[3]].map((c) => Math.round(Number(c))) as unknown as Rgb) : null;
	} finally {
		probe.remove();
	}
}

/** The relative luminance of an sRGB colour (WCAG 2). */
export function luminance([r, g, b]: Rgb): number {
	const linear = (c: number) => {
		const s = c / 255;
		return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
	};
	return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** The contrast ratio of two colours (WCAG 2), from 1 to 21. */
export function contrast(a: Rgb, b: Rgb): number {
	const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
	return (hi + 0.05) / (lo + 0.05);
}

/** White or black, whichever contrasts more with `background`. */
export function textOn(background: Rgb): Rgb {
	return contrast(WHITE, background) >= contrast(BLACK, background) ? WHITE : BLACK;
}

const css = ([r, g, b]: Rgb) => `rgb(${r}, ${g}, ${b})`;

/** What the badge of `role` looks like. */
export type BadgeLook =
	/** No role: an empty badge without a background. */
	| { kind: 'none' }
	/** The role's colour as background, with the text colour that reads on it. */
	| { kind: 'coloured'; background: string; text: string }
	/** No colour, or none that can be read: the theme's neutral badge. */
	| { kind: 'neutral' };

export function badgeLook(role: { color?: string | null } | null | undefined): BadgeLook {
	if (!role) return { kind: 'none' };
	const colour = role.color ? parseColour(role.color) : null;
	if (!role.color || !colour) return { kind: 'neutral' };
	return { kind: 'coloured', background: role.color, text: css(textOn(colour)) };
}
