// A small in-memory stand-in for the host bridge, for the tests of the page API modules:
// commands answer from a table (a thrown text becomes the rejection), calls are recorded,
// callbacks live in a map and the event registry releases them as the host's script does.
import type { KzvHostGlobal } from './core.ts';

export type CommandDouble = (args: Record<string, unknown>) => unknown;

export interface BridgeDouble {
	calls: { cmd: string; args: Record<string, unknown> }[];
	callbacks: Map<number, (value: unknown) => void>;
	host: KzvHostGlobal;
	/** What the host's delivery script does: runs the handlers of the named listeners. */
	deliver(event: string, payload: unknown, ids: number[]): void;
	/** The listener table that the host's listen script fills in. */
	listeners: Record<string, Record<number, { target: unknown; handlerId: number }>>;
	uninstall(): void;
}

export function installBridgeDouble(
	commands: Record<string, CommandDouble>,
	labels = { window: 'main', webview: 'main' }
): BridgeDouble {
	const calls: BridgeDouble['calls'] = [];
	const callbacks = new Map<number, (value: unknown) => void>();
	const listeners: BridgeDouble['listeners'] = {};
	let next = 100;
	let nextListener = 1;
	const all: Record<string, CommandDouble> = {
		// Listening answers a fresh id and stores the page entry, as the host does.
		'plugin:event|listen': (args) => {
			const id = nextListener++;
			const event = args.event as string;
			(listeners[event] ??= {})[id] = { target: args.target, handlerId: args.handler as number };
			return id;
		},
		'plugin:event|unlisten': () => null,
		...commands
	};
	const host = {
		plugins: {},
		metadata: { currentWindow: { label: labels.window }, currentWebview: { label: labels.webview } },
		callbacks,
		async invoke(cmd: string, args: Record<string, unknown> = {}) {
			calls.push({ cmd, args });
			const command = all[cmd];
			if (!command) throw `Command ${cmd} not allowed by ACL`;
			return command(args);
		},
		transformCallback(callback?: (value: never) => void, once = false) {
			const id = next++;
			callbacks.set(id, (value) => {
				if (once) callbacks.delete(id);
				callback?.(value as never);
			});
			return id;
		},
		unregisterCallback(id: number) {
			callbacks.delete(id);
		},
		runCallback(id: number, value: unknown) {
			callbacks.get(id)?.(value);
		},
		eventRegistry: {
			unregisterListener(event: string, id: number) {
				const entry = listeners[event]?.[id];
				if (entry) callbacks.delete(entry.handlerId);
			}
		}
	} as unknown as KzvHostGlobal;
	(globalThis as { window?: unknown }).window = { kzvHost: host, isKzvHost: true };
	return {
		calls,
		callbacks,
		host,
		listeners,
		deliver(event, payload, ids) {
			for (const id of ids) {
				const entry = listeners[event]?.[id];
				if (entry) host.runCallback(entry.handlerId, { event, payload, id });
			}
		},
		uninstall() {
			delete (globalThis as { window?: unknown }).window;
		}
	};
}
