// The one in-memory stand-in for the host bridge, on which every page-side test double is built:
// commands answer from a table (a thrown text becomes the rejection, an unknown command is refused
// as the grant check refuses it), every call is recorded as the host receives it, headers
// included, chosen calls can be made to fail, callbacks live in a map and the event registry
// releases them as the host's script does. Answers arrive a turn later, as over the real bridge,
// so that concurrent chains interleave.
import type { InvokeOptions, KzvHostGlobal } from './core.ts';

/** One command's answer; `headers` are the request headers the call carried, if any. */
export type CommandDouble = (args: Record<string, unknown>, headers?: Record<string, string>) => unknown;

/** A text for a call that is to fail before its command runs, or undefined to let it run. */
export type FailureRule = (cmd: string, args: Record<string, unknown>) => string | undefined;

export interface RecordedCall {
	cmd: string;
	args: Record<string, unknown>;
	/** Present only when the call carried request headers. */
	headers?: Record<string, string>;
}

export interface BridgeDouble {
	calls: RecordedCall[];
	callbacks: Map<number, (value: unknown) => void>;
	/** The live command table: a test may add or replace answers after installing. */
	commands: Record<string, CommandDouble>;
	host: KzvHostGlobal;
	/** What the host's delivery script does: runs the handlers of the named listeners. */
	deliver(event: string, payload: unknown, ids: number[]): void;
	/** The listener table that the host's listen script fills in. */
	listeners: Record<string, Record<number, { target: unknown; handlerId: number }>>;
	/** Makes every call for which `rule` gives a text fail with that text, before it runs. */
	failWhen(rule: FailureRule): void;
	/** Makes the next call of `cmd` fail with `text`. */
	failNext(cmd: string, text: string): void;
	uninstall(): void;
}

export function installBridgeDouble(
	commands: Record<string, CommandDouble>,
	labels = { window: 'main', webview: 'main' }
): BridgeDouble {
	const calls: RecordedCall[] = [];
	const callbacks = new Map<number, (value: unknown) => void>();
	const listeners: BridgeDouble['listeners'] = {};
	const rules: FailureRule[] = [];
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
		async invoke(cmd: string, args: Record<string, unknown> = {}, options?: InvokeOptions) {
			const headers = options?.headers as Record<string, string> | undefined;
			calls.push(headers ? { cmd, args, headers } : { cmd, args });
			for (const rule of rules) {
				const failure = rule(cmd, args);
				if (failure !== undefined) throw failure;
			}
			const command = all[cmd];
			if (!command) throw `Command ${cmd} not allowed by ACL`;
			await Promise.resolve();
			return command(args, headers);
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
		commands: all,
		host,
		listeners,
		deliver(event, payload, ids) {
			for (const id of ids) {
				const entry = listeners[event]?.[id];
				if (entry) host.runCallback(entry.handlerId, { event, payload, id });
			}
		},
		failWhen(rule) {
			rules.push(rule);
		},
		failNext(cmd, text) {
			let pending = true;
			rules.push((called) => {
				if (!pending || called !== cmd) return undefined;
				pending = false;
				return text;
			});
		},
		uninstall() {
			delete (globalThis as { window?: unknown }).window;
		}
	};
}
