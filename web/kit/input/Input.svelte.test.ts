import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import Input from './Input.svelte';
import BoundInput from '../testing/BoundInput.svelte';
import Nested from '../testing/Nested.svelte';
import NestedBoxes from '../testing/NestedBoxes.svelte';
import { caretAfterReplace, valueFromText } from './value';

const field = () => screen.getByRole<HTMLInputElement>('textbox') as HTMLInputElement;

/** Types `text` as the new content with the caret at `caret`, as a key press would leave it. */
async function type(el: HTMLInputElement, text: string, caret = text.length) {
	el.focus();
	el.value = text;
	el.setSelectionRange(caret, caret);
	await fireEvent.input(el);
	flushSync();
}

describe('Input value binding', () => {
	it('typing updates the bound value at once', async () => {
		const onvalue = vi.fn();
		render(BoundInput, { onvalue });
		await type(field(), 'Anna');
		expect(onvalue).toHaveBeenLastCalledWith('Anna');
	});

	it('a change from outside replaces the text', async () => {
		const { component } = render(BoundInput, { initial: 'alt' });
		expect(field().value).toBe('alt');
		component.set('neu');
		flushSync();
		expect(field().value).toBe('neu');
	});

	it.each([
		['number', '12', 12],
		['number', '', null],
		['number', '1.5', 1.5],
		['range', '40', 40],
		['text', '', '']
	])('a %s field with text %j gives %j', (t, text, expected) => {
		expect(valueFromText(t, text)).toBe(expected);
	});

	it('a number field whose text is cleared sets the value to null', async () => {
		const onvalue = vi.fn();
		render(BoundInput, { type: 'number', initial: 5, onvalue });
		const el = screen.getByRole<HTMLInputElement>('spinbutton') as HTMLInputElement;
		expect(el.value).toBe('5');
		el.value = '';
		await fireEvent.input(el);
		flushSync();
		expect(onvalue).toHaveBeenLastCalledWith(null);
		el.value = '7';
		await fireEvent.input(el);
		flushSync();
		expect(onvalue).toHaveBeenLastCalledWith(7);
	});
});

describe('Input caret when the caller rewrites the typed text', () => {
	it.each([
		// name, typed text, caret after typing, rewrite, expected text, expected caret
		['caret in the middle stays', 'abXcd', 3, (v: string) => v.toUpperCase(), 'ABXCD', 3],
		['caret at the end follows a grown text', 'ab', 2, (v: string) => v + '-', 'ab-', 3],
		['caret in the middle stays when the text grows', 'ab cd', 2, (v: string) => v.replace(' ', '  '), 'ab  cd', 2],
		['caret at the end stays at the end when the text shrinks', 'ab  ', 4, (v: string) => v.trimEnd(), 'ab', 2]
	])('%s', async (_name, typed, caret, rewrite, text, expectedCaret) => {
		render(BoundInput, { normalise: (v) => rewrite(String(v ?? '')) });
		const el = field();
		await type(el, typed, caret);
		expect(el.value).toBe(text);
		expect(el.selectionStart).toBe(expectedCaret);
	});

	it.each([
		['', 'abc', 0, 3],
		['abc', 'abcd', 3, 4],
		['abc', 'abcd', 1, 1],
		['abcdef', 'ab', 5, 2]
	])('caretAfterReplace(%j, %j, %d) is %d', (oldText, newText, caret, expected) => {
		expect(caretAfterReplace(oldText, newText, caret)).toBe(expected);
	});
});

describe('Input error, label and ids', () => {
	it('an error that is not text marks the field invalid without an error line or field frame', () => {
		const { container } = render(Input, { error: true, ariaLabel: 'x' });
		const el = field();
		expect(el.getAttribute('aria-invalid')).toBe('true');
		expect(el.className).toContain('border-destructive');
		expect(screen.queryByRole('alert')).toBeNull();
		expect(container.querySelector('label')).toBeNull();
	});

	it('an error text shows the error line in a field frame', () => {
		render(Input, { error: 'Ungültiger API-Key', label: 'API-Key' });
		expect(screen.getByRole('alert').textContent).toBe('Ungültiger API-Key');
		expect(field().getAttribute('aria-invalid')).toBe('true');
	});

	// WebKitGTK gives a field no AT-SPI description from an element with role alert: the field
	// names the text inside the alert, never the alert itself.
	it('the field is described by the text inside the error line, not by the alert', () => {
		render(Input, { error: 'Ungültiger API-Key', label: 'API-Key' });
		const named = document.getElementById(field().getAttribute('aria-describedby')!)!;
		expect([named.textContent, named.closest('[role]')?.getAttribute('role'), named.hasAttribute('role')]).toEqual([
			'Ungültiger API-Key',
			'alert',
			false
		]);
	});

	it('without error the field is marked valid', () => {
		render(Input, { ariaLabel: 'x' });
		expect(field().getAttribute('aria-invalid')).toBe('false');
		expect(field().className).not.toContain('border-destructive');
	});

	it('the label names the field and points at its id; a note is shown', () => {
		const { container } = render(Input, { label: 'Suche', note: 'Hinweistext' });
		const label = container.querySelector('label')!;
		expect(label.htmlFor).toBe(field().id);
		expect(screen.getByLabelText('Suche')).toBe(field());
		expect(container.textContent).toContain('Hinweistext');
	});

	it.each([
		['its error line', { error: 'Ungültiger API-Key', label: 'API-Key' }, ['Ungültiger API-Key']],
		['its error and note lines, then its own description', { error: 'Falsch', note: 'Hinweistext', label: 'Suche', 'aria-describedby': 'extra' }, ['Falsch', 'Hinweistext', 'Mehr']],
		['nothing without lines (an error that is not text has none)', { error: true, ariaLabel: 'x' }, []]
	])('the field is described by %s', (_what, props, texts) => {
		render(Input, props);
		const extra = document.createElement('p');
		extra.id = 'extra';
		extra.textContent = 'Mehr';
		document.body.append(extra);
		const ids = field().getAttribute('aria-describedby')?.split(' ') ?? [];
		expect(ids.map((id) => document.getElementById(id)?.textContent)).toEqual(texts);
		extra.remove();
	});

	it('ariaLabel wins over label as the accessible name', () => {
		render(Input, { label: 'Sichtbar', ariaLabel: 'Vorgelesen' });
		expect(field().getAttribute('aria-label')).toBe('Vorgelesen');
	});

	it('two inputs get different ids of "zeq-" and up to seven base-36 characters', () => {
		render(Input, { ariaLabel: 'a' });
		render(Input, { ariaLabel: 'b' });
		const [a, b] = screen.getAllByRole('textbox');
		expect(a.id).toMatch(/^zeq-[0-9a-z]{1,7}$/);
		expect(b.id).toMatch(/^zeq-[0-9a-z]{1,7}$/);
		expect(a.id).not.toBe(b.id);
	});

	it('passes further attributes to the input and merges the caller class last', () => {
		render(Input, { ariaLabel: 'x', placeholder: 'Name', class: 'h-12', disabled: true });
		const el = field();
		expect(el.placeholder).toBe('Name');
		expect(el.disabled).toBe(true);
		expect(el.className).toContain('h-12');
		expect(el.className).not.toContain('h-9');
		expect(el.classList.contains('zeq-input')).toBe(true);
	});
});

describe('nesting level backgrounds', () => {
	it('a card at level 0, a notice inside at 1, an input inside that at 2, deeper stays at 2', () => {
		const { container } = render(NestedBoxes);
		const card = container.querySelector('#outer-card')!;
		const notice = screen.getAllByRole('status')[0];
		const [inNotice, inCard] = [screen.getByLabelText('tief'), screen.getByLabelText('tiefer')];
		expect(card.className).toContain('bg-white');
		expect(card.className).toContain('dark:bg-dark-900');
		expect(notice.className).toContain('bg-gray-100');
		expect(notice.className).toContain('dark:bg-dark-800');
		expect(inNotice.className).toContain('bg-gray-200');
		expect(inNotice.className).toContain('dark:bg-dark-700');
		expect(inCard.className).toContain('bg-gray-200');
	});

	it.each([
		[0, 'bg-white'],
		[1, 'bg-gray-100'],
		[3, 'bg-gray-200']
	])('an input under a level of %d set by an ancestor has %s', (level, bg) => {
		render(Nested, { level });
		expect(field().className).toContain(bg);
	});
});
