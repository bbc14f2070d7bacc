import type { Component } from 'svelte';
import Info from 'phosphor-svelte/lib/Info';
import WarningOctagon from 'phosphor-svelte/lib/WarningOctagon';
import XCircle from 'phosphor-svelte/lib/XCircle';
import CheckCircle from 'phosphor-svelte/lib/CheckCircle';

export type NoticeVariant = 'info' | 'warning' | 'error' | 'success';

export interface NoticeLook {
	/** Colour class of the bar (as background) and the icon (as text). */
	bar: string;
	text: string;
	// eslint-disable-next-line @typescript-eslint/no-explicit-any
	icon: Component<any>;
}

const looks: Record<NoticeVariant, NoticeLook> = {
	info: { bar: 'bg-primary', text: 'text-primary', icon: Info },
	warning: { bar: 'bg-amber-500', text: 'text-amber-500', icon: WarningOctagon },
	error: { bar: 'bg-red-500', text: 'text-red-500', icon: XCircle },
	success: { bar: 'bg-green-500', text: 'text-green-500', icon: CheckCircle }
};

/** The bar colour and icon of a variant; any other variant has neither. */
export function noticeLook(variant: string): NoticeLook | undefined {
	return Object.hasOwn(looks, variant) ? looks[variant as NoticeVariant] : undefined;
}
