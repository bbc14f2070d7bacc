import { afterEach, describe, expect, it } from 'vitest';
import { focusIsOnPage, focusPage } from './page-focus';

// A document like the program's: the title bar, and the page area holding `page`.
function show(page: string, titleBar = '<button>Allgemein</button>') {
	document.body.innerHTML = `<header>${titleBar}</header><div data-kzv-page-area>${page}</div>`;
}
const active = () => {
	const e = document.activeElement;
	return !e || e === document.body ? 'body' : (e.id || e.tagName.toLowerCase());
};

afterEach(() => {
	document.body.innerHTML = '';
});

describe('the focus after a page change', () => {
	it.each([
		['the first level-one heading', '<a href="/">Zurück</a><h1 id="title">Importer</h1><h1>Zweite</h1>', 'title'],
		['a level-two heading when the page has none of level one', '<h2 id="card">Update verfügbar</h2><h3>x</h3>', 'card'],
		[
			'what the page marks, before any heading',
			'<h1>Titel</h1><section id="region" tabindex="-1" data-kzv-page-focus><h2>Ausgeloggt</h2></section>',
			'region'
		],
		['nothing while the page has no heading (a modal only)', '<div data-zeq-modal><p>Prüfe Account Status...</p></div>', 'body']
	])('goes to %s', (_what, page, want) => {
		show(page);
		focusPage();
		expect(active()).toBe(want);
	});

	it('makes a heading focusable for the script only: it is no Tab stop', () => {
		show('<h1 id="title">Kelvaro</h1>');
		expect(focusPage()).toBe(true);
		expect(document.getElementById('title')!.tabIndex).toBe(-1);
		expect(document.getElementById('title')!.getAttribute('tabindex')).toBe('-1');
	});

	it('leaves the focus on a control the page has focused itself, and takes it from the title bar', () => {
		show('<h2>Einloggen</h2><input id="key">');
		document.getElementById('key')!.focus();
		focusPage();
		expect(active()).toBe('key');

		show('<h1 id="title">Ausgeloggt</h1>', '<button id="menu">Ausloggen</button>');
		document.getElementById('menu')!.focus();
		focusPage();
		expect(active()).toBe('title');
	});
});

describe('whether the focus stands on the page itself', () => {
	it.each([
		['on the page, where a page change put it', '#region', true],
		['on a control of the page', '#back', false],
		['on the title bar', 'header button', false],
		['on nothing', null, false]
	])('%s', (_what, selector, want) => {
		show('<section id="region" tabindex="-1" data-kzv-page-focus><a id="back" href="/">Zurück</a></section>');
		if (selector) document.querySelector<HTMLElement>(selector)!.focus();
		expect(focusIsOnPage()).toBe(want);
	});
});
