// The importer's list of steps follows its run: while the run goes, the step in progress is kept
// in view, until the editor scrolls the list, which hands it back to them for the rest of the run.

/** Keys that scroll an area that has the focus (or holds it). */
const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);

/**
 * How far to scroll an area so that a box inside it stands wholly in view, moved to the nearest
 * edge; 0 when it already does. Both boxes are in the same coordinates (client rectangles); the
 * area's visible part is `clientHeight` high below its top border. A box taller than the area
 * shows its top.
 */
export function scrollToReveal(
	area: { top: number; clientTop: number; clientHeight: number },
	box: { top: number; bottom: number }
): number {
	const top = box.top - (area.top + area.clientTop);
	const bottom = box.bottom - (area.top + area.clientTop);
	if (top < 0 || bottom - top > area.clientHeight) return top;
	if (bottom > area.clientHeight) return bottom - area.clientHeight;
	return 0;
}

export class RunFollower {
	#area: HTMLElement | undefined;
	#following = false;

	/** The scrolling area, as an attachment; the editor's own scrolling is watched on it. */
	attach = (area: HTMLElement): (() => void) => {
		this.#area = area;
		const handBack = () => (this.#following = false);
		const onKey = (event: KeyboardEvent) => {
			if (SCROLL_KEYS.has(event.key)) handBack();
		};
		// A press on the area's own scrollbar lands on the area itself, beyond its content box.
		const onPointer = (event: PointerEvent) => {
			if (event.button === 1) handBack();
			else if (event.target === area && (event.offsetX >= area.clientWidth || event.offsetY >= area.clientHeight)) handBack();
		};
		area.addEventListener('wheel', handBack, { passive: true });
		area.addEventListener('touchmove', handBack, { passive: true });
		area.addEventListener('keydown', onKey);
		area.addEventListener('pointerdown', onPointer);
		return () => {
			area.removeEventListener('wheel', handBack);
			area.removeEventListener('touchmove', handBack);
			area.removeEventListener('keydown', onKey);
			area.removeEventListener('pointerdown', onPointer);
			if (this.#area === area) this.#area = undefined;
		};
	};

	/** The run has started: follow it until the editor scrolls. */
	start(): void {
		this.#following = true;
	}

	/** The run has ended: what stands in view stays. */
	stop(): void {
		this.#following = false;
	}

	get following(): boolean {
		return this.#following;
	}

	/**
	 * Brings the row of the step in progress into view, moving the area only (never the page
	 * around it, never the focus). Nothing happens when no step is in progress.
	 */
	show(row: Element | null | undefined): void {
		const area = this.#area;
		if (!this.#following || !area || !row) return;
		const box = area.getBoundingClientRect();
		const by = scrollToReveal(
			{ top: box.top, clientTop: area.clientTop, clientHeight: area.clientHeight },
			row.getBoundingClientRect()
		);
		// Whole pixels, rounded towards the row: WebKit keeps the scroll position in whole pixels
		// while at a desktop text scale the rows' edges fall between them, and a fraction dropped
		// would leave the row's edge cut off.
		if (by !== 0) area.scrollTop += by > 0 ? Math.ceil(by) : Math.floor(by);
	}
}
