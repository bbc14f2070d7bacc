import { afterEach, describe, expect, it } from 'vitest';
import { installBridgeDouble, type BridgeDouble } from './bridge-double.ts';
import {
	DRAG_DROP,
	DRAG_ENTER,
	DRAG_LEAVE,
	DRAG_OVER,
	dragDropPayload,
	listen,
	onDragDropEvent,
	type DragDropPayload,
	type Event
} from './event.ts';

let bridge: BridgeDouble;
afterEach(() => bridge?.uninstall());

describe('listen', () => {
	it('registers the handler, sends event, target and handler id, and hears deliveries', async () => {
		bridge = installBridgeDouble({});
		const heard: Event<unknown>[] = [];
		await listen('a/b:c-d_e', (e) => heard.push(e));
		await listen('x', () => undefined, { target: 'main' });
		await listen('y', () => undefined, { target: { kind: 'Window', label: 'main' } });
		const [first, second, third] = bridge.calls;
		expect(first).toEqual({
			cmd: 'plugin:event|listen',
			args: { event: 'a/b:c-d_e', target: { kind: 'Any' }, handler: expect.any(Number) }
		});
		expect(bridge.callbacks.has(first.args.handler as number)).toBe(true);
		expect(second.args.target).toEqual({ kind: 'AnyLabel', label: 'main' });
		expect(third.args.target).toEqual({ kind: 'Window', label: 'main' });

		bridge.deliver('a/b:c-d_e', { n: 1 }, [1]);
		expect(heard).toEqual([{ event: 'a/b:c-d_e', payload: { n: 1 }, id: 1 }]);
	});

	it('unlistens by releasing the page function first, then telling the host', async () => {
		const order: string[] = [];
		bridge = installBridgeDouble({
			'plugin:event|unlisten': (args) => {
				order.push(`host ${JSON.stringify(args)}`);
				return null;
			}
		});
		const heard: unknown[] = [];
		const unlisten = await listen('e', (e) => heard.push(e.payload));
		const handlerId = bridge.calls[0].args.handler as number;
		const release = bridge.host as unknown as { eventRegistry: { unregisterListener: Function } };
		const original = release.eventRegistry.unregisterListener;
		release.eventRegistry.unregisterListener = (event: string, id: number) => {
			order.push(`page ${event} ${id}`);
			original(event, id);
		};
		await unlisten();
		expect(order).toEqual(['page e 1', 'host {"event":"e","eventId":1}']);
		expect(bridge.callbacks.has(handlerId)).toBe(false);
		bridge.deliver('e', 'late', [1]);
		expect(heard).toEqual([]);
	});

	it('rejects with the host text and leaves no callback behind', async () => {
		const text =
			"invalid args `event` for command `listen`: only alphanumeric, '-', '/', ':', '_' permitted for event names: file drop";
		bridge = installBridgeDouble({
			'plugin:event|listen': () => {
				throw text;
			}
		});
		await expect(listen('file drop', () => undefined)).rejects.toBe(text);
		expect(bridge.callbacks.size).toBe(0);
	});
});

describe('onDragDropEvent', () => {
	it('listens to the four drag events on this web view and hands over typed payloads', async () => {
		bridge = installBridgeDouble({}, { window: 'main', webview: 'view-1' });
		const seen: DragDropPayload[] = [];
		const unlisten = await onDragDropEvent((e) => seen.push(e.payload));
		expect(bridge.calls.map((c) => [c.args.event, c.args.target])).toEqual(
			[DRAG_ENTER, DRAG_OVER, DRAG_DROP, DRAG_LEAVE].map((name) => [
				name,
				{ kind: 'Webview', label: 'view-1' }
			])
		);
		const ids = Object.fromEntries(
			Object.entries(bridge.listeners).map(([event, entries]) => [event, Number(Object.keys(entries)[0])])
		);
		const paths = ['/home/u/a.tsv', '/home/u/b.tsv'];
		bridge.deliver(DRAG_ENTER, { paths, position: { x: 1, y: 2 } }, [ids[DRAG_ENTER]]);
		bridge.deliver(DRAG_OVER, { position: { x: 3, y: 4 } }, [ids[DRAG_OVER]]);
		bridge.deliver(DRAG_DROP, { paths, position: { x: 5, y: 6 } }, [ids[DRAG_DROP]]);
		bridge.deliver(DRAG_LEAVE, null, [ids[DRAG_LEAVE]]);
		expect(seen).toEqual([
			{ type: 'enter', paths, position: { x: 1, y: 2 } },
			{ type: 'over', position: { x: 3, y: 4 } },
			{ type: 'drop', paths, position: { x: 5, y: 6 } },
			{ type: 'leave' }
		]);

		await unlisten();
		const unlistened = bridge.calls.filter((c) => c.cmd === 'plugin:event|unlisten');
		expect(unlistened.map((c) => c.args.event).sort()).toEqual(
			[DRAG_DROP, DRAG_ENTER, DRAG_LEAVE, DRAG_OVER].sort()
		);
		bridge.deliver(DRAG_DROP, { paths, position: { x: 0, y: 0 } }, [ids[DRAG_DROP]]);
		expect(seen).toHaveLength(4);
	});

	it('sends the four listens at once, before the host has answered any', async () => {
		let answered = 0;
		bridge = installBridgeDouble({});
		const listenDouble = bridge.commands['plugin:event|listen'];
		bridge.commands['plugin:event|listen'] = (args) => {
			expect(bridge.calls.filter((c) => c.cmd === 'plugin:event|listen')).toHaveLength(4);
			answered++;
			return listenDouble(args);
		};
		await onDragDropEvent(() => undefined);
		expect(answered).toBe(4);
	});

	it('takes down what it had set up when one listen fails', async () => {
		let listens = 0;
		bridge = installBridgeDouble({});
		const listenDouble = (args: Record<string, unknown>) => {
			if (++listens === 3) throw 'Command plugin:event|listen not allowed by ACL';
			const id = listens;
			((bridge.listeners[args.event as string] ??= {}) as Record<number, unknown>)[id] = {
				target: args.target,
				handlerId: args.handler
			};
			return id;
		};
		bridge.uninstall();
		bridge = installBridgeDouble({ 'plugin:event|listen': listenDouble });
		await expect(onDragDropEvent(() => undefined)).rejects.toBe(
			'Command plugin:event|listen not allowed by ACL'
		);
		const unlistened = bridge.calls.filter((c) => c.cmd === 'plugin:event|unlisten');
		expect(unlistened.map((c) => c.args.event)).toEqual([DRAG_ENTER, DRAG_OVER, DRAG_LEAVE]);
		expect(bridge.callbacks.size).toBe(0);
	});
});

describe('dragDropPayload', () => {
	it.each([
		['a drop without a path list keeps it missing', DRAG_DROP, { position: { x: 1, y: 1 } }, undefined],
		['a drop with an empty list keeps it empty', DRAG_DROP, { paths: [], position: { x: 1, y: 1 } }, []],
		['an enter without a path list keeps it missing', DRAG_ENTER, { position: { x: 0, y: 0 } }, undefined]
	])('%s', (_name, event, wire, paths) => {
		const payload = dragDropPayload(event, wire) as { paths?: string[] };
		expect(payload.paths).toEqual(paths);
	});
});
