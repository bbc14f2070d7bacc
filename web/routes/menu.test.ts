import { describe, expect, it } from 'vitest';
import {
	CLOSED,
	FOLD,
	clickItem,
	clickTop,
	enterTop,
	fitMenu,
	foldedEntries,
	leaveBar,
	openAfterFit,
	titleBarMenu,
	type MenuFit
} from './menu';

describe('title bar menu model', () => {
	it('has its entries and items in order, with only "Ausloggen" leading anywhere', () => {
		expect(titleBarMenu.map((e) => [e.label, e.items.map((i) => [i.label, i.href])])).toEqual([
			['Allgemein', [['Datenbank aktualisieren', undefined], ['Ausloggen', '/logout']]],
			['Einstellungen', [['Konto-Einstellungen', undefined]]],
			['Weiteres', [['Über VeltraneDB Kelvaro', undefined]]]
		]);
	});
});

describe('menu rules', () => {
	type Step = ['click' | 'enter', number] | ['leave'];
	it.each<[string, Step[], number]>([
		['a click opens an entry', [['click', 0]], 0],
		['a click on the open entry closes it', [['click', 1], ['click', 1]], CLOSED],
		['a click on another entry while one is open closes it', [['click', 0], ['click', 2]], CLOSED],
		['hovering with nothing open opens nothing', [['enter', 1]], CLOSED],
		['hovering moves an open drop-down', [['click', 0], ['enter', 2]], 2],
		['hover then click closes', [['click', 0], ['enter', 2], ['click', 2]], CLOSED],
		['leaving the bar closes', [['click', 1], ['leave']], CLOSED],
		['after leaving, hovering opens nothing', [['click', 1], ['leave'], ['enter', 0]], CLOSED]
	])('%s', (_name, steps, expected) => {
		let open = CLOSED;
		for (const step of steps) {
			if (step[0] === 'click') open = clickTop(open, step[1]);
			else if (step[0] === 'enter') open = enterTop(open, step[1]);
			else open = leaveBar();
		}
		expect(open).toBe(expected);
	});

	it.each([
		['Ausloggen', '/logout'],
		['Konto-Einstellungen', undefined],
		['Datenbank aktualisieren', undefined]
	])('a click on "%s" closes and goes to %s', (label, href) => {
		const item = titleBarMenu.flatMap((e) => e.items).find((i) => i.label === label)!;
		expect(clickItem(item)).toEqual({ open: CLOSED, navigateTo: href });
	});
});

describe('fitting the menu into the bar', () => {
	// The widths as Chromium lays the bar out at 16, 20 and 24 px a rem (text scale 1, 1.25, 1.5):
	// "Allgemein", "Einstellungen", "Weiteres", the folding entry with its label, the four buttons.
	const LAID_OUT = {
		16: { entries: [103.828125, 129.25, 97.484375], labelledFold: 96.90625, buttons: 160 },
		20: { entries: [129.78125, 161.5625, 121.84375], labelledFold: 121.125, buttons: 200 },
		24: { entries: [155.75, 193.875, 146.21875], labelledFold: 145.359375, buttons: 240 }
	} as const;
	const all: MenuFit = { shown: 3, fold: 'none' };
	const labelled = (shown: number): MenuFit => ({ shown, fold: 'labelled' });
	const icon: MenuFit = { shown: 0, fold: 'icon' };

	it.each<[number, 16 | 20 | 24, MenuFit]>([
		[1280, 16, all],
		[800, 16, all],
		[640, 16, all],
		// The whole menu, the buttons and 2 rem of strip: 330.56 + 160 + 32 = 522.56.
		[522.57, 16, all],
		[522.55, 16, labelled(2)],
		[520, 16, labelled(1)],
		[400, 16, labelled(1)],
		[392.72, 16, labelled(0)],
		[320, 16, labelled(0)],
		// Below 96.9 + 160 + 32 even the labelled entry leaves the strip too little: its icon alone.
		[288, 16, icon],
		[213, 16, icon],
		[1280, 20, all],
		[800, 20, all],
		[640, 20, labelled(1)],
		[520, 20, labelled(1)],
		[400, 20, labelled(0)],
		[320, 20, icon],
		[1280, 24, all],
		[800, 24, all],
		[640, 24, labelled(1)],
		[520, 24, labelled(0)],
		[400, 24, icon],
		// 60 + 240 leaves 20 px, short of 2 rem: the buttons and the menu come first.
		[320, 24, icon],
		// Narrower than the buttons themselves: everything folds all the same.
		[200, 24, icon],
		// Not laid out yet.
		[0, 16, all]
	])('%s px wide at %s px a rem: %j', (bar, rem, expected) => {
		expect(fitMenu({ bar, rem, ...LAID_OUT[rem], entries: [...LAID_OUT[rem].entries] })).toEqual(expected);
	});

	it('folds the last entries first, into one group each', () => {
		expect(foldedEntries(all)).toEqual([]);
		expect(foldedEntries(labelled(1)).map((e) => e.label)).toEqual(['Einstellungen', 'Weiteres']);
		expect(foldedEntries(icon).map((e) => e.label)).toEqual(['Allgemein', 'Einstellungen', 'Weiteres']);
		expect(foldedEntries(icon)[0].items).toBe(titleBarMenu[0].items);
	});

	it.each<[string, number, MenuFit, number]>([
		['nothing open stays closed', CLOSED, icon, CLOSED],
		['an entry still in the bar stays open', 0, labelled(1), 0],
		['an entry that folds closes', 1, labelled(1), CLOSED],
		['the folding entry stays open while it shows', FOLD, labelled(0), FOLD],
		['the folding entry closes once nothing is folded', FOLD, all, CLOSED]
	])('after fitting anew, %s', (_name, open, fit, expected) => {
		expect(openAfterFit(open, fit)).toBe(expected);
	});
});
