import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import Button from './Button.svelte';
import LinkButton from '../link-button/LinkButton.svelte';
import { buttonVariants } from './variants';
import { textSnippet } from '../testing/snippets';
import { rippleRadius } from '../ripple/ripple';

describe('buttonVariants', () => {
	it('defaults to primary, md and md icons', () => {
		expect(buttonVariants()).toBe(
			buttonVariants({ variant: 'primary', size: 'md', iconSize: 'md' })
		);
		expect(buttonVariants()).toContain('bg-primary-500');
		expect(buttonVariants()).toContain('h-9');
	});

	it.each([
		['variant', { variant: 'danger' }, ['bg-primary-500', 'border', 'bg-transparent']],
		['size', { size: 'xl' }, ['h-8', 'h-9', 'h-10', 'size-9']],
		['icon size', { iconSize: 'xs' }, ['size-4', 'size-[22px]']]
	])('an unknown %s adds no classes for that dimension', (_n, props, absent) => {
		const classes = buttonVariants(props as never).split(' ');
		for (const cls of absent) {
			expect(classes.some((c) => c === cls || c.endsWith(':' + cls))).toBe(false);
		}
		// The other dimensions keep their defaults.
		expect(classes.length).toBeGreaterThan(5);
	});

	it.each([
		['sm', 'h-8'],
		['lg', 'h-10'],
		['icon', 'size-9'],
		['icon-sm', 'size-8'],
		['icon-lg', 'size-10']
	] as const)('size %s is %s', (size, cls) => {
		expect(buttonVariants({ size }).split(' ')).toContain(cls);
	});
});

describe('Button and LinkButton', () => {
	it('a button shows its label, takes further attributes and lets the caller class win', async () => {
		const onclick = vi.fn();
		render(Button, { label: 'Einloggen', onclick, type: 'submit', class: 'w-full h-12' });
		const button = screen.getByRole('button', { name: 'Einloggen' });
		expect(button.getAttribute('type')).toBe('submit');
		expect(button.className).toContain('h-12');
		expect(button.className).not.toContain('h-9');
		await fireEvent.click(button);
		expect(onclick).toHaveBeenCalledTimes(1);
	});

	it('children take the place of the label', () => {
		render(Button, { label: 'Label', children: textSnippet('Kind') });
		expect(screen.getByRole('button').textContent).toBe('Kind');
	});

	it.each([
		[true, 'true'],
		[false, 'false'],
		[undefined, null]
	])('a link button with disabled %s has aria-disabled %s', (disabled, state) => {
		render(LinkButton, { href: '/?skipUpdateCheck=1', label: 'Trotzdem fortfahren', disabled, variant: 'outline' });
		const link = screen.getByRole('link', { name: 'Trotzdem fortfahren' });
		expect(link.getAttribute('aria-disabled')).toBe(state);
		expect(link.getAttribute('href')).toBe('/?skipUpdateCheck=1');
		expect(link.className).toContain('aria-disabled:pointer-events-none');
	});

	it('a link button passes target and rel on', () => {
		render(LinkButton, {
			props: { href: 'https://x.example/a', target: '_blank', rel: 'noopener noreferrer', label: 'L' }
		});
		const link = screen.getByRole('link');
		expect(link.getAttribute('target')).toBe('_blank');
		expect(link.getAttribute('rel')).toBe('noopener noreferrer');
	});
});

describe('ripple effect', () => {
	afterEach(() => vi.useRealTimers());

	it.each([
		[0, 0, 100, 40, Math.hypot(100, 40)],
		[50, 20, 100, 40, Math.hypot(50, 20)],
		[90, 10, 100, 40, Math.hypot(90, 30)]
	])('from (%d, %d) in %dx%d the radius is the distance to the farthest corner', (x, y, w, h, r) => {
		expect(rippleRadius(x, y, w, h)).toBeCloseTo(r);
	});

	it('a press adds a circle at the press point that fades 250 ms after release and leaves at 1 s', async () => {
		vi.useFakeTimers();
		const outer = vi.fn();
		render(Button, { label: 'B' });
		const button = screen.getByRole('button');
		button.parentElement!.addEventListener('mousedown', outer);
		button.getBoundingClientRect = () =>
			({ left: 100, top: 50, width: 80, height: 36, right: 180, bottom: 86 }) as DOMRect;
		expect(button.hasAttribute('data-zeq-ripple')).toBe(true);

		await fireEvent.mouseDown(button, { clientX: 110, clientY: 60 });
		const circle = button.querySelector<HTMLElement>('.ripple')!;
		expect(circle).not.toBeNull();
		const r = Math.hypot(70, 26);
		expect(parseFloat(circle.style.width)).toBeCloseTo(2 * r);
		expect(parseFloat(circle.style.left)).toBeCloseTo(10 - r);
		expect(parseFloat(circle.style.top)).toBeCloseTo(10 - r);
		expect(outer).not.toHaveBeenCalled();

		vi.advanceTimersByTime(2000);
		expect(circle.isConnected).toBe(true); // held while the button is down

		await fireEvent.mouseUp(button);
		vi.advanceTimersByTime(249);
		expect(circle.classList.contains('ripple-fading')).toBe(false);
		vi.advanceTimersByTime(1);
		expect(circle.classList.contains('ripple-fading')).toBe(true);
		vi.advanceTimersByTime(749);
		expect(circle.isConnected).toBe(true);
		vi.advanceTimersByTime(1);
		expect(circle.isConnected).toBe(false);
	});

	it.each(['mouseLeave', 'touchEnd', 'touchCancel', 'touchMove', 'dragLeave'] as const)(
		'%s also releases the circle',
		async (release) => {
			vi.useFakeTimers();
			render(Button, { label: 'B' });
			const button = screen.getByRole('button');
			await fireEvent.mouseDown(button, { clientX: 1, clientY: 1 });
			await fireEvent[release](button);
			vi.advanceTimersByTime(1000);
			expect(button.querySelector('.ripple')).toBeNull();
		}
	);
});
