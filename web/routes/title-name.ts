// Where the title bar's product name may stand: centred over the whole bar, as far in from each
// edge as the wider of the menu and the window buttons, so that it never covers either.

/** The name is hidden rather than cut shorter than this many rem. */
export const NAME_MIN_REM = 5;

export interface NameRoom {
	/** The space kept free on each side of the name, in whole CSS pixels. */
	side: number;
	/** False when the room left between the sides is too small to show a useful part. */
	shown: boolean;
}

/**
 * From the widths of the bar, the menu and the window buttons and the size of a rem (all CSS
 * px). The side is rounded down to a whole pixel: at 800 px wide the name comes within half a
 * pixel of the last menu entry's padding, and so slight a contact must not cut it.
 */
export function nameRoom(bar: number, menu: number, buttons: number, rem: number): NameRoom {
	const side = Math.floor(Math.max(menu, buttons, 0));
	return { side, shown: bar - 2 * side >= NAME_MIN_REM * rem };
}
