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
