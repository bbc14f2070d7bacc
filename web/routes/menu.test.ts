import { describe, expect, it } from 'vitest';
import { CLOSED, clickItem, clickTop, enterTop, leaveBar, titleBarMenu } from './menu';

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
