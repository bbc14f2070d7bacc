// The text of the root layout's news region: what a screen reader is told of work in progress
// that holds no control. Only the latest news stands; a text equal to the one standing is not
// told again.

export const news = $state({ text: '' });

/** Puts `text` in the news region ("" empties it, which tells nothing). */
export function tellNews(text: string): void {
	news.text = text;
}
