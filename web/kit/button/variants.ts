import { tv, type VariantProps } from 'tailwind-variants';
import { focusRing } from '../utils/focus';

/** The visual recipe shared by `Button` and `LinkButton`. */
export const buttonVariants = tv({
	base: [
		'inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium',
		'transition-colors cursor-pointer',
		focusRing,
		'[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_*]:cursor-pointer',
		'disabled:pointer-events-none disabled:opacity-50',
		'aria-disabled:pointer-events-none aria-disabled:opacity-50'
	],
	variants: {
		variant: {
			primary: 'bg-primary-500 text-white hover:bg-primary-400',
			outline: 'border border-border hover:bg-tint/10',
			ghost: 'bg-transparent text-foreground hover:bg-tint/10'
		},
		size: {
			sm: 'h-8 gap-1.5 rounded-md px-3 has-[>svg]:px-2.5',
			md: 'h-9 px-4 py-2 has-[>svg]:px-3',
			lg: 'h-10 px-6 has-[>svg]:px-4',
			icon: 'size-9',
			'icon-sm': 'size-8',
			'icon-lg': 'size-10'
		},
		iconSize: {
			md: "[&_svg[width='1em']:not([class*='size-'])]:size-4",
			lg: "[&_svg[width='1em']:not([class*='size-'])]:size-[22px]"
		}
	},
	defaultVariants: {
		variant: 'primary',
		size: 'md',
		iconSize: 'md'
	}
});

export type ButtonVariant = NonNullable<VariantProps<typeof buttonVariants>['variant']>;
export type ButtonSize = NonNullable<VariantProps<typeof buttonVariants>['size']>;
export type ButtonIconSize = NonNullable<VariantProps<typeof buttonVariants>['iconSize']>;
