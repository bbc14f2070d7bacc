// The colours of the role-type and source-quality labels, by value.

const ROLE_TYPE_LOOK: Record<string, string> = {
	main: 'bg-green-200 border-green-600',
	secondary: 'bg-yellow-200 border-yellow-600',
	extra: 'bg-red-200 border-red-600',
	misc: 'bg-purple-200 border-purple-600',
	unknown: 'bg-neutral-200 border-neutral-600'
};

const SOURCE_QUALITY_LOOK: Record<string, string> = {
	confirmed: 'bg-green-700',
	probable: 'bg-yellow-700',
	guess: 'bg-red-700'
};

export function roleTypeLook(value: string | null | undefined): string {
	return (value != null && Object.hasOwn(ROLE_TYPE_LOOK, value) ? ROLE_TYPE_LOOK[value] : undefined) ?? 'bg-white border-black';
}

export function sourceQualityLook(value: string | null | undefined): string {
	return (value != null && Object.hasOwn(SOURCE_QUALITY_LOOK, value) ? SOURCE_QUALITY_LOOK[value] : undefined) ?? 'bg-neutral-700';
}

/** The tint of a checked cell: the 700 shade at 25 % in both schemes. */
export const TINT_CLASS = {
	green: 'bg-green-700/25',
	yellow: 'bg-yellow-700/25',
	red: 'bg-red-700/25'
} as const;
