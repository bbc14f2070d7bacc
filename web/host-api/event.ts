// The page API of the host's events: listening to events that the host (or another page)
// emits, and the web view's drag-and-drop reports as one subscription.

import { currentLabels, invoke, transformCallback, unregisterCallback } from './core.ts';

/** Whom a listener wants to hear from. */
export type EventTarget =
	| { kind: 'Any' }
	| { kind: 'AnyLabel'; label: string }
	| { kind: 'Window'; label: string }
	| { kind: 'Webview'; label: string };

/** One event as a handler receives it. */
export interface Event<T> {
	event: string;
	/** The listener's id, as `listen` registered it. */
	id: number;
	payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
	/** A target, or a label (any window or web view so named). Default: any. */
	target?: EventTarget | string;
}

/** The names of the four drag-and-drop events the host sends to a web view. */
export const DRAG_ENTER = 'kzv://drag-enter';
export const DRAG_OVER = 'kzv://drag-over';
export const DRAG_DROP = 'kzv://drag-drop';
export const DRAG_LEAVE = 'kzv://drag-leave';

/** The pointer position in physical pixels of the web view. */
export interface PhysicalPosition {
	x: number;
	y: number;
}

/** One drag-and-drop report: entering with paths, moving over, dropping paths, leaving. */
export type DragDropPayload =
	| { type: 'enter'; paths?: string[]; position: PhysicalPosition }
	| { type: 'over'; position: PhysicalPosition }
	| { type: 'drop'; paths?: string[]; position: PhysicalPosition }
	| { type: 'leave' };

interface EventRegistry {
	unregisterListener(event: string, id: number): void;
}

function registry(): EventRegistry | undefined {
	if (typeof window === 'undefined') return undefined;
	return (window.kzvHost as { eventRegistry?: EventRegistry } | undefined)?.eventRegistry;
}

function targetOf(target: ListenOptions['target']): EventTarget {
	if (target === undefined) return { kind: 'Any' };
	if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
	return target;
}

/**
 * Calls `handler` for every `event` that reaches the target, until the returned function is
 * awaited. Rejects with the host's error text, for example for an event name with a blank.
 */
export async function listen<T>(
	event: string,
	handler: EventCallback<T>,
	options: ListenOptions = {}
): Promise<UnlistenFn> {
	const handlerId = transformCallback<Event<T>>(handler);
	let eventId: number;
	try {
		eventId = await invoke<number>('plugin:event|listen', {
			event,
			target: targetOf(options.target),
			handler: handlerId
		});
	} catch (error) {
		unregisterCallback(handlerId);
		throw error;
	}
	return async () => {
		// The page function goes first, so that nothing reaches it while the host forgets it.
		const events = registry();
		if (events) events.unregisterListener(event, eventId);
		else unregisterCallback(handlerId);
		await invoke('plugin:event|unlisten', { event, eventId });
	};
}

/**
 * The payload a handler sees for each of the four drag events, from its wire form. A missing path
 * list stays missing: the drop zone tells "no file" apart from "an empty list".
 */
export function dragDropPayload(event: string, payload: unknown): DragDropPayload | undefined {
	const data = (payload ?? {}) as { paths?: string[]; position?: PhysicalPosition };
	switch (event) {
		case DRAG_ENTER:
			return { type: 'enter', paths: data.paths, position: data.position ?? { x: 0, y: 0 } };
		case DRAG_OVER:
			return { type: 'over', position: data.position ?? { x: 0, y: 0 } };
		case DRAG_DROP:
			return { type: 'drop', paths: data.paths, position: data.position ?? { x: 0, y: 0 } };
		case DRAG_LEAVE:
			return { type: 'leave' };
		default:
			return undefined;
	}
}

/**
 * Calls `handler` for every drag-and-drop report over this page's web view. The returned
 * function ends all four subscriptions.
 */
export async function onDragDropEvent(
	handler: EventCallback<DragDropPayload>
): Promise<UnlistenFn> {
	const target: EventTarget = { kind: 'Webview', label: currentLabels().currentWebview.label };
	const toHandler: EventCallback<unknown> = (event) => {
		const payload = dragDropPayload(event.event, event.payload);
		if (payload) handler({ event: event.event, id: event.id, payload });
	};
	// The four go out at once, so that the subscription stands once the slowest of them is
	// answered rather than after four round trips in a row: a drop reported before it stands
	// reaches nobody.
	const made = await Promise.allSettled(
		[DRAG_ENTER, DRAG_OVER, DRAG_DROP, DRAG_LEAVE].map((name) =>
			listen<unknown>(name, toHandler, { target })
		)
	);
	const unlistens = made.flatMap((m) => (m.status === 'fulfilled' ? [m.value] : []));
	const unlistenAll: UnlistenFn = async () => {
		const pending = unlistens.splice(0);
		await Promise.all(pending.map((unlisten) => unlisten()));
	};
	const failed = made.find((m): m is PromiseRejectedResult => m.status === 'rejected');
	if (failed) {
		// A half-made subscription is taken down again rather than left listening.
		await unlistenAll().catch(() => undefined);
		throw failed.reason;
	}
	return unlistenAll;
}
