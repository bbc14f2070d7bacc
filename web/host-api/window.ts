// The page API of the host's window service, for the title bar's buttons: each acts on the
// window this page belongs to.

import { currentLabels, invoke } from './core.ts';

function label(): { label: string } {
	return { label: currentLabels().currentWindow.label };
}

export async function minimize(): Promise<void> {
	await invoke('plugin:window|minimize', label());
}

/** Maximises the window, or restores it when it is maximised. */
export async function toggleMaximize(): Promise<void> {
	await invoke('plugin:window|toggle_maximize', label());
}

/** Closes the window; with the last window gone the program ends. */
export async function close(): Promise<void> {
	await invoke('plugin:window|close', label());
}
