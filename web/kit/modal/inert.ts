// While a modal shows, everything behind it is inert: it takes no focus, no keys and no pointer
// input, and its controls leave the Tab order. The dim layer already keeps the pointer off the
// page; without this the keyboard could still reach the page and, say, remove a link unseen.
//
// Only the modal opened last stays live, together with whatever carries the marker below (the
// title bar, so the window can still be moved, maximised and closed). The elements made inert are the
// siblings of the modal and of each of its ancestors up to the body; a sibling that holds a kept
// element is walked into instead. Elements that were inert before are left as they are.

/** Marks an element that stays operable while a modal shows. */
const keepLive = '[data-zeq-over-modals]';

/** Open modal layers, oldest first. */
const layers: HTMLElement[] = [];
/** The elements made inert here, to be given back when no modal needs them so any more. */
const madeInert = new Set<Element>();
let observer: MutationObserver | null = null;

function topLayer(): HTMLElement | undefined {
	for (let i = layers.length - 1; i >= 0; i--) if (layers[i].isConnected) return layers[i];
	return undefined;
}

function collectBehind(parent: Element, keep: Element | null, into: Set<Element>): void {
	for (const child of parent.children) {
		if (child === keep || child.matches(keepLive)) continue;
		if (child.querySelector(keepLive)) collectBehind(child, null, into);
		else into.add(child);
	}
}

/** What lies behind `layer`: every element but the layer, its ancestors and the kept ones. */
function behind(layer: HTMLElement): Set<Element> {
	const result = new Set<Element>();
	for (let node: Element = layer; node !== document.body && node.parentElement; node = node.parentElement) {
		collectBehind(node.parentElement, node, result);
	}
	return result;
}

function update(): void {
	const top = topLayer();
	const wanted = top ? behind(top) : new Set<Element>();
	for (const element of madeInert) {
		if (wanted.has(element)) continue;
		element.removeAttribute('inert');
		madeInert.delete(element);
	}
	for (const element of wanted) {
		if (madeInert.has(element) || element.hasAttribute('inert')) continue;
		element.setAttribute('inert', '');
		madeInert.add(element);
	}
	if (top && !observer) {
		// The page behind may still change while the modal shows (a notice appears, a row is
		// drawn); what it adds must be out of reach as well.
		observer = new MutationObserver(update);
		observer.observe(document.body, { childList: true, subtree: true });
	} else if (!top && observer) {
		observer.disconnect();
		observer = null;
	}
}

/**
 * Makes everything behind `layer` inert for as long as it is the modal opened last. Gives back
 * the function that ends this; once no modal is left, the page is as it was.
 */
export function holdInput(layer: HTMLElement): () => void {
	layers.push(layer);
	update();
	return () => {
		const index = layers.lastIndexOf(layer);
		if (index >= 0) layers.splice(index, 1);
		update();
	};
}
