// The page API's core: calls into the host through the bridge global that the host's page
// scripts install (`window.kzvHost`). Every other page API module builds on `invoke`.

/** Arguments of a bridge call: an object with camel-case keys, or raw bytes. */
export type InvokeArgs = Record<string, unknown> | unknown[] | ArrayBuffer | ArrayBufferView;

/** Extra request headers for a call (the file writers send `path` and `options` this way). */
export interface InvokeOptions {
	headers: Headers | Record<string, string> | [string, string][];
}

/**
 * An object with a method under this name is sent as what the method returns, so that page
 * classes can say how they travel.
 */
export const SERIALIZE_TO_IPC_FN = 'toKzvIpc';

export interface WindowLabels {
	currentWindow: { label: string };
	currentWebview: { label: string };
}

/** The bridge global as the host's page scripts define it. */
export interface KzvHostGlobal {
	plugins: Record<string, unknown>;
	metadata: WindowLabels;
	invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
	transformCallback(callback?: (response: never) => void, once?: boolean): number;
	unregisterCallback(id: number): void;
	runCallback(id: number, value: unknown): void;
	convertFileSrc(filePath: string, protocol?: string): string;
	callbacks: Map<number, (value: unknown) => void>;
	eventListeners?: Record<string, Record<number, { target: unknown; handlerId: number }>>;
	deliverEvent(eventData: { event: string; payload: unknown }, ids: number[]): void;
}

declare global {
	interface Window {
		kzvHost?: KzvHostGlobal;
		isKzvHost?: boolean;
	}
}

function bridge(): KzvHostGlobal {
	const host = typeof window === 'undefined' ? undefined : window.kzvHost;
	if (!host || typeof host.invoke !== 'function') {
		throw new Error('the host bridge is not available: this page does not run inside Kelvaro');
	}
	return host;
}

/** True when the page runs inside the host (its page scripts have run). */
export function isKzvHost(): boolean {
	return typeof window !== 'undefined' && window.isKzvHost === true;
}

/**
 * Calls a host command and resolves with its result: the parsed JSON value, or an ArrayBuffer
 * for raw results (the file readers; an array of byte values over the fallback channel).
 * Rejects with the host's error text.
 */
export async function invoke<T>(
	cmd: string,
	args: InvokeArgs = {},
	options?: InvokeOptions
): Promise<T> {
	return (await bridge().invoke(cmd, args, options)) as T;
}

/** Registers `callback` under a new callback id, for host commands that call back later. */
export function transformCallback<T = unknown>(
	callback?: (response: T) => void,
	once = false
): number {
	return bridge().transformCallback(callback as (response: never) => void, once);
}

/** Releases a callback id registered with `transformCallback`. */
export function unregisterCallback(id: number): void {
	bridge().unregisterCallback(id);
}

/** The labels of the window and web view this page belongs to. */
export function currentLabels(): WindowLabels {
	return bridge().metadata;
}

/**
 * The bytes of a raw result, whichever transport carried it: an ArrayBuffer over the endpoint,
 * an array of byte values over the fallback channel.
 */
export function resultBytes(result: ArrayBuffer | ArrayBufferView | number[]): Uint8Array {
	if (result instanceof Uint8Array) return result;
	if (result instanceof ArrayBuffer) return new Uint8Array(result);
	if (ArrayBuffer.isView(result)) {
		return new Uint8Array(result.buffer, result.byteOffset, result.byteLength);
	}
	return Uint8Array.from(result);
}
