import { describe, expect, it } from 'vitest';
import { RunFollower, scrollToReveal } from './follow.ts';

describe('how far the list scrolls to reveal a row', () => {
	// The list's visible part starts 100 px down the window (1 px border) and is 300 px high.
	const area = { top: 100, clientTop: 1, clientHeight: 300 };
	it.each([
		{ what: 'a row in view stays', box: { top: 150, bottom: 190 }, by: 0 },
		{ what: 'a row flush with both edges stays', box: { top: 101, bottom: 401 }, by: 0 },
		{ what: 'a row below comes up to the bottom edge', box: { top: 420, bottom: 460 }, by: 59 },
		{ what: 'a row cut at the bottom comes up to it', box: { top: 380, bottom: 420 }, by: 19 },
		{ what: 'a row above comes down to the top edge', box: { top: 40, bottom: 80 }, by: -61 },
		{ what: 'a row taller than the list shows its top', box: { top: 420, bottom: 800 }, by: 319 }
	])('$what', ({ box, by }) => {
		expect(scrollToReveal(area, box)).toBe(by);
	});
});

describe('the editor takes the list back', () => {
	function following(event: Event, target?: (area: HTMLElement) => Element) {
		const area = document.createElement('div');
		area.append(document.createElement('table'));
		document.body.append(area);
		const follower = new RunFollower();
		const detach = follower.attach(area);
		follower.start();
		(target ? target(area) : area).dispatchEvent(event);
		detach();
		area.remove();
		return follower.following;
	}

	it.each([
		{ what: 'the wheel', event: () => new WheelEvent('wheel', { deltaY: -100, bubbles: true }), after: false },
		{ what: 'an arrow key', event: () => new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }), after: false },
		{ what: 'Page Down', event: () => new KeyboardEvent('keydown', { key: 'PageDown', bubbles: true }), after: false },
		{ what: 'the space bar', event: () => new KeyboardEvent('keydown', { key: ' ', bubbles: true }), after: false },
		{ what: 'a middle press (scrolling by the pointer)', event: () => new MouseEvent('pointerdown', { button: 1, bubbles: true }), after: false },
		{ what: 'Tab, which only moves the focus', event: () => new KeyboardEvent('keydown', { key: 'Tab', bubbles: true }), after: true },
		{ what: 'Shift alone', event: () => new KeyboardEvent('keydown', { key: 'Shift', bubbles: true }), after: true }
	])('$what: following afterwards is $after', ({ event, after }) => {
		expect(following(event())).toBe(after);
	});

	it('a left press on the rows is no scrolling', () => {
		expect(following(new MouseEvent('pointerdown', { button: 0, bubbles: true }), (area) => area.firstElementChild!)).toBe(true);
	});
});
