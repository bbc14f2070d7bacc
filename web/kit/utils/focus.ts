/** Classes of the focus ring that the kit's controls declare (see the theme's `focus-ring`). */
export const focusRing = 'focus-ring';

/**
 * The class that draws the theme's ring for keyboard focus inside a control rather than around
 * it: for controls at the window's edge or at the edge of a box that clips its content.
 */
export const focusRingInside = 'focus-ring-inside';

/**
 * Focuses the element as soon as it is shown, as an attachment. The view around it may still be
 * sliding open, so nothing is scrolled to bring it into view.
 */
export function focusWhenShown(element: HTMLElement): void {
	element.focus({ preventScroll: true });
}

/**
 * Makes a scrolling area that holds only text a Tab stop while its content is taller than it,
 * as an attachment: the web view gives such an area no focus of its own, and without the focus
 * its arrows, Page Up and Page Down, Home and End do nothing. Name the area (`aria-label`).
 */
export function tabStopWhileScrolling(area: HTMLElement): () => void {
	const update = () => {
		if (area.scrollHeight > area.clientHeight) area.tabIndex = 0;
		else area.removeAttribute('tabindex');
	};
	// The area's own size changes with the window, its content's with what it shows. (A document
	// without layout, as in the component tests, has no size observer and never scrolls.)
	const sizes = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : undefined;
	const watchChildren = () => {
		if (sizes) {
			sizes.disconnect();
			sizes.observe(area);
			for (const child of area.children) sizes.observe(child);
		}
		update();
	};
	const children = new MutationObserver(watchChildren);
	children.observe(area, { childList: true });
	watchChildren();
	return () => {
		sizes?.disconnect();
		children.disconnect();
	};
}
