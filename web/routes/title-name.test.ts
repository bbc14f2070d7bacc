import { describe, expect, it } from 'vitest';
import { nameRoom } from './title-name.ts';

describe('the room of the title bar name', () => {
	// Widths as Chromium lays the bar out at 16 px a rem: the menu 330.56 px, the buttons 160 px.
	it.each([
		{ bar: 800, menu: 330.56, buttons: 160, rem: 16, side: 330, shown: true },
		{ bar: 640, menu: 330.56, buttons: 160, rem: 16, side: 330, shown: false },
		{ bar: 520, menu: 330.56, buttons: 160, rem: 16, side: 330, shown: false },
		// Just 5 rem left between the sides still shows the name, cut; less hides it.
		{ bar: 740, menu: 330, buttons: 160, rem: 16, side: 330, shown: true },
		{ bar: 739, menu: 330, buttons: 160, rem: 16, side: 330, shown: false },
		// The wider side counts, whichever it is.
		{ bar: 800, menu: 100, buttons: 240.9, rem: 16, side: 240, shown: true },
		// Larger text: the same bar leaves less room in rem.
		{ bar: 1050, menu: 496, buttons: 240, rem: 24, side: 496, shown: false },
		// Not laid out yet: nothing to keep clear of.
		{ bar: 0, menu: 0, buttons: 0, rem: 16, side: 0, shown: false }
	])('bar $bar, menu $menu, buttons $buttons at $rem px a rem', ({ bar, menu, buttons, rem, side, shown }) => {
		expect(nameRoom(bar, menu, buttons, rem)).toEqual({ side, shown });
	});
});
