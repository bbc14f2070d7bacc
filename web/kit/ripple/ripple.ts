import type { Attachment } from 'svelte/attachments';

/** Attribute that marks an element as ripple-ready (positioned, clipping its content). */
export const RIPPLE_MARKER = 'data-zeq-ripple';

/** After the release the circle waits this long before it starts to fade. */
export const RIPPLE_FADE_DELAY_MS = 250;
/** The circle leaves the element this long after the release. */
export const RIPPLE_REMOVE_DELAY_MS = 1000;

/** A touch is followed by a compatibility mouse press; that one must not draw a second circle. */
const TOUCH_MOUSE_GAP_MS = 800;

/** Radius that reaches from (x, y) to the farthest corner of a w x h box. */
export function rippleRadius(x: number, y: number, width: number, height: number): number {
	const dx = Math.max(x, width - x);
	const dy = Math.max(y, height - y);
	return Math.hypot(dx, dy);
}

/**
 * The press effect of buttons: a circle in the text colour grows from the press point until it
 * covers the element, and fades once the press ends.
 */
export const ripple: Attachment<HTMLElement> = (node) => {
	node.setAttribute(RIPPLE_MARKER, '');
	let held: HTMLElement[] = [];
	let lastTouch = -Infinity;
	const timers = new Set<ReturnType<typeof setTimeout>>();

	function later(fn: () => void, ms: number) {
		const t = setTimeout(() => {
			timers.delete(t);
			fn();
		}, ms);
		timers.add(t);
	}

	function press(clientX: number, clientY: number) {
		const box = node.getBoundingClientRect();
		const x = clientX - box.left;
		const y = clientY - box.top;
		const r = rippleRadius(x, y, box.width, box.height);
		const circle = document.createElement('span');
		circle.className = 'ripple';
		circle.style.width = circle.style.height = `${2 * r}px`;
		circle.style.left = `${x - r - node.clientLeft}px`;
		circle.style.top = `${y - r - node.clientTop}px`;
		node.appendChild(circle);
		held.push(circle);
	}

	function release() {
		const circles = held;
		held = [];
		for (const circle of circles) {
			later(() => circle.classList.add('ripple-fading'), RIPPLE_FADE_DELAY_MS);
			later(() => circle.remove(), RIPPLE_REMOVE_DELAY_MS);
		}
	}

	function onMouseDown(event: MouseEvent) {
		event.stopPropagation();
		if (performance.now() - lastTouch < TOUCH_MOUSE_GAP_MS) return;
		press(event.clientX, event.clientY);
	}

	function onTouchStart(event: TouchEvent) {
		event.stopPropagation();
		lastTouch = performance.now();
		const touch = event.touches[0] ?? event.changedTouches[0];
		if (touch) press(touch.clientX, touch.clientY);
	}

	const releases = ['mouseup', 'mouseleave', 'dragleave', 'touchmove', 'touchend', 'touchcancel'];
	node.addEventListener('mousedown', onMouseDown);
	node.addEventListener('touchstart', onTouchStart, { passive: true });
	for (const type of releases) node.addEventListener(type, release, { passive: true });

	return () => {
		node.removeEventListener('mousedown', onMouseDown);
		node.removeEventListener('touchstart', onTouchStart);
		for (const type of releases) node.removeEventListener(type, release);
		for (const t of timers) clearTimeout(t);
		timers.clear();
		node.removeAttribute(RIPPLE_MARKER);
	};
};
