/** One item of a drop-down: a label and, for some, the route it leads to. */
export interface TitleBarMenuItem {
	label: string;
	href?: string;
}

/** A top entry of the title bar's menu with its drop-down items. */
export interface TitleBarMenuEntry {
	label: string;
	items: TitleBarMenuItem[];
}

export type TitleBarMenu = TitleBarMenuEntry[];

export const titleBarMenu: TitleBarMenu = [
	{
		label: 'Allgemein',
		items: [{ label: 'Datenbank aktualisieren' }, { label: 'Ausloggen', href: '/logout' }]
	},
	{ label: 'Einstellungen', items: [{ label: 'Konto-Einstellungen' }] },
	{ label: 'Weiteres', items: [{ label: 'Über VeltraneDB Kelvaro' }] }
];

/** The index of the open top entry; -1 while none is open. */
export type OpenIndex = number;
export const CLOSED: OpenIndex = -1;

/** A click on a top entry opens it when nothing is open, and closes whatever is open otherwise. */
export function clickTop(open: OpenIndex, index: number): OpenIndex {
	return open === CLOSED ? index : CLOSED;
}

/** The pointer entering a top entry moves an open drop-down to that entry. */
export function enterTop(open: OpenIndex, index: number): OpenIndex {
	return open === CLOSED ? CLOSED : index;
}

/** The pointer leaving the menu bar (drop-downs included) closes the drop-down. */
export function leaveBar(): OpenIndex {
	return CLOSED;
}

/** A click on an item closes the drop-down and gives the route to go to, if the item has one. */
export function clickItem(item: TitleBarMenuItem): { open: OpenIndex; navigateTo?: string } {
	return { open: CLOSED, navigateTo: item.href };
}

// When the window is too narrow for the whole menu, the top entries that no longer fit are folded,
// from the last one on, into one entry at the menu's end, "Menü"; its drop-down holds the folded
// entries' items, each group under its entry's label. The four window buttons never fold.

/** The accessible name, and when there is room the visible label, of the folding entry. */
export const FOLD_LABEL = 'Menü';

/** The open index of the folding entry's drop-down: it comes after every top entry. */
export const FOLD: OpenIndex = titleBarMenu.length;

/** The drag strip keeps this many rem while folding can leave it that much. */
export const DRAG_MIN_REM = 2;

/** How the folding entry shows: not at all, with its icon and label, or with its icon alone. */
export type FoldShape = 'none' | 'labelled' | 'icon';

export interface MenuFit {
	/** How many top entries, from the first, stand in the bar. */
	shown: number;
	/** How the folding entry that holds the others shows. */
	fold: FoldShape;
}

/** Widths in CSS px, as laid out: each as wide as it draws itself, without the others. */
export interface BarWidths {
	/** The whole bar. */
	bar: number;
	/** Each top entry's button, in menu order. */
	entries: number[];
	/** The folding entry with its label (with its icon alone it is as wide as a window button). */
	labelledFold: number;
	/** The four window buttons together. */
	buttons: number;
	/** One rem. */
	rem: number;
}

/**
 * Which top entries stand in the bar and how the folding entry shows. The first of these that
 * leaves the drag strip DRAG_MIN_REM is taken: every entry; the entries but the last and the
 * folding entry labelled; and so on to no entry and the folding entry labelled; then the folding
 * entry as an icon alone. When even that leaves less, it is the icon alone all the same: the
 * window buttons and the menu come before the strip. A bar not laid out yet (0 wide) shows
 * every entry.
 */
export function fitMenu(widths: BarWidths): MenuFit {
	const { bar, entries, labelledFold, buttons, rem } = widths;
	const all = { shown: entries.length, fold: 'none' as const };
	if (bar <= 0) return all;
	const room = bar - buttons - DRAG_MIN_REM * rem;
	const before = (count: number) => entries.slice(0, count).reduce((sum, w) => sum + w, 0);
	if (before(entries.length) <= room) return all;
	for (let shown = entries.length - 1; shown >= 0; shown--) {
		if (before(shown) + labelledFold <= room) return { shown, fold: 'labelled' };
	}
	return { shown: 0, fold: 'icon' };
}

/** The top entries folded into the folding entry, in menu order. */
export function foldedEntries(fit: MenuFit, menu: TitleBarMenu = titleBarMenu): TitleBarMenu {
	return fit.fold === 'none' ? [] : menu.slice(fit.shown);
}

/**
 * The open index once the bar has been fitted anew: a drop-down whose entry is no longer in the
 * bar (folded, or the folding entry gone) closes.
 */
export function openAfterFit(open: OpenIndex, fit: MenuFit): OpenIndex {
	if (open === FOLD) return fit.fold === 'none' ? CLOSED : open;
	return open >= fit.shown ? CLOSED : open;
}
