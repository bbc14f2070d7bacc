/** Classes of the focus ring that the kit's controls declare (see the theme's `focus-ring`). */
export const focusRing = 'focus-ring';

/**
 * Focuses the element as soon as it is shown, as an attachment. The view around it may still be
 * sliding open, so nothing is scrolled to bring it into view.
 */
export function focusWhenShown(element: HTMLElement): void {
	element.focus({ preventScroll: true });
}
