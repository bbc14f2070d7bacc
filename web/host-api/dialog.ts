// The page API of the host's dialog service: native message boxes and the save dialog.

import { invoke } from './core.ts';

export type MessageKind = 'info' | 'warning' | 'error';

/** The buttons of a message box, as the host names its sets. */
export type MessageButtons =
	| 'Ok'
	| 'OkCancel'
	| 'YesNo'
	| 'YesNoCancel'
	| { OkCustom: string }
	| { OkCancelCustom: [string, string] }
	| { YesNoCancelCustom: [string, string, string] };

export interface MessageOptions {
	/** The window title; the product name when left out. */
	title?: string;
	kind?: MessageKind;
	/** The one button's label, when no `buttons` are given. */
	okLabel?: string;
	buttons?: MessageButtons;
}

/**
 * Shows a message box owned by this window and resolves with the pressed button: "Ok",
 * "Cancel", "Yes", "No" or a custom button's label ("Cancel" when the box was closed).
 */
export function message(text: string, options: MessageOptions = {}): Promise<string> {
	const args: Record<string, unknown> = { message: text };
	if (options.title !== undefined) args.title = options.title;
	if (options.kind !== undefined) args.kind = options.kind;
	if (options.okLabel !== undefined) args.okButtonLabel = options.okLabel;
	if (options.buttons !== undefined) args.buttons = options.buttons;
	return invoke<string>('plugin:dialog|message', args);
}

export interface DialogFilter {
	name: string;
	/** Without the dot: ["kzv"]. */
	extensions: string[];
}

export interface SaveDialogOptions {
	title?: string;
	filters?: DialogFilter[];
	/** A folder to start in, a proposed file name, or both. */
	defaultPath?: string;
	canCreateDirectories?: boolean;
}

/**
 * Asks where to save and resolves with the chosen absolute path, or null when the dialog was
 * cancelled. The chosen file may then be written through the file-access service.
 */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
	return invoke<string | null>('plugin:dialog|save', { options });
}
