import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import Checkbox from './Checkbox.svelte';
import { nextCheckboxValue } from './state';

const box = () => screen.getByRole('checkbox');
const hidden = (c: HTMLElement) => c.querySelector<HTMLInputElement>('input.zeq-checkbox-form');

describe('nextCheckboxValue', () => {
	it.each([
		[undefined, false, true],
		[false, false, true],
		[true, false, false],
		[undefined, true, true],
		[true, true, false],
		[false, true, undefined]
	])('from %s (tristate %s) goes to %s', (from, tristate, to) => {
		expect(nextCheckboxValue(from, tristate)).toBe(to);
	});
});

describe('Checkbox clicks', () => {
	it('tristate from mixed goes true, false, mixed, true', async () => {
		const onchange = vi.fn();
		const { container } = render(Checkbox, { value: undefined, tristate: true, name: 'x', onchange });
		expect(box().getAttribute('aria-checked')).toBe('mixed');
		const states: (string | null)[] = [];
		for (let i = 0; i < 4; i++) {
			await fireEvent.click(box());
			states.push(box().getAttribute('aria-checked') + '/' + hidden(container)!.value);
		}
		expect(onchange.mock.calls).toEqual([[true], [false], [undefined], [true]]);
		expect(states).toEqual(['true/on', 'false/off', 'mixed/mixed', 'true/on']);
	});

	it.each([
		['null stands for mixed', null],
		['undefined stands for mixed', undefined]
	])('two-state: %s and becomes true on the first click', async (_n, value) => {
		const onchange = vi.fn();
		render(Checkbox, { value, onchange });
		expect(box().getAttribute('aria-checked')).toBe('mixed');
		await fireEvent.click(box());
		await fireEvent.click(box());
		expect(onchange.mock.calls).toEqual([[true], [false]]);
	});

	it('starts unticked when no value is given', () => {
		render(Checkbox, {});
		expect(box().getAttribute('aria-checked')).toBe('false');
	});

	it.each([
		['without name', undefined],
		['with name', 'confirm']
	])('a click on the label moves the value once %s', async (_n, name) => {
		const onchange = vi.fn();
		render(Checkbox, { label: 'Ich bestätige', name, onchange });
		await fireEvent.click(screen.getByText('Ich bestätige'));
		expect(onchange.mock.calls).toEqual([[true]]);
		expect(box().getAttribute('aria-checked')).toBe('true');
	});

	it('the label names the hidden field with a name and the box without', () => {
		const a = render(Checkbox, { label: 'A', name: 'n' });
		const labelA = a.container.querySelector('label')!;
		expect(labelA.htmlFor).toBe(hidden(a.container)!.id);
		expect(box().id).toBe(hidden(a.container)!.id + '-proxy');
		a.unmount();
		const b = render(Checkbox, { label: 'B' });
		expect(b.container.querySelector('label')!.htmlFor).toBe(box().id);
		expect(hidden(b.container)).toBeNull();
	});

	it('a disabled box ignores clicks on the box and the label', async () => {
		const onchange = vi.fn();
		render(Checkbox, { value: true, disabled: true, label: 'L', name: 'n', onchange });
		await fireEvent.click(box());
		await fireEvent.click(screen.getByText('L'));
		expect(onchange).not.toHaveBeenCalled();
		expect(box().getAttribute('aria-checked')).toBe('true');
		expect((box() as HTMLButtonElement).disabled).toBe(true);
	});

	it('a new value from the caller replaces the held one', async () => {
		const { rerender } = render(Checkbox, { value: false });
		await fireEvent.click(box());
		expect(box().getAttribute('aria-checked')).toBe('true');
		await rerender({ value: undefined });
		expect(box().getAttribute('aria-checked')).toBe('mixed');
		await rerender({ value: false });
		expect(box().getAttribute('aria-checked')).toBe('false');
	});

	it('draws a check when true, a minus when mixed and nothing when false', async () => {
		const { container } = render(Checkbox, { value: undefined, tristate: true });
		const marks = () => container.querySelectorAll('button svg').length;
		expect(marks()).toBe(1);
		await fireEvent.click(box());
		expect(marks()).toBe(1);
		expect(box().className).toContain('bg-primary');
		await fireEvent.click(box());
		expect(marks()).toBe(0);
		expect(box().className).toContain('bg-dark-800');
	});
});

describe('Checkbox names', () => {
	// What a screen reader says the box is: its label where one is shown, else `ariaLabel`.
	it.each([
		['ariaLabel alone', { ariaLabel: 'Kinofassung', value: true, disabled: true }, 'Kinofassung'],
		['a label without a name', { label: 'Ich bestätige' }, 'Ich bestätige'],
		['a label with a name, which points at the hidden field', { label: 'Ich bestätige', name: 'confirm' }, 'Ich bestätige'],
		['a label beside an ariaLabel', { label: 'Ich bestätige', ariaLabel: 'Anders' }, 'Ich bestätige']
	])('%s', (_n, props, name) => {
		render(Checkbox, props);
		expect(screen.getByRole('checkbox', { name })).toBe(box());
	});

	it('has no name without a label or an ariaLabel', () => {
		render(Checkbox, { value: true });
		expect(box().getAttribute('aria-label')).toBeNull();
		expect(box().getAttribute('aria-labelledby')).toBeNull();
	});
});
