// Probes that run inside the program's page, shared by the Chromium and the GTK tests. Each is a
// self-contained function: Playwright's `evaluate` and WebDriver's `exec` send it as its text.

/** Where the focus is: in a modal, in the title bar, nowhere (the body), or behind a modal. */
export function focusPlace() {
  const e = document.activeElement;
  const name = e && (e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30) || e.tagName);
  if (!e || e === document.body) return { where: 'nowhere', name: 'body' };
  if (e.closest('[data-zeq-modal]')) return { where: 'modal', name };
  if (e.closest('header[data-zeq-over-modals]')) return { where: 'title bar', name };
  return { where: 'behind', name };
}

/** The "Aktion" cells of the converter's tables, blanks squeezed: the editor's links. */
export function linkCells() {
  return [...document.querySelectorAll('[data-table] tbody tr td:last-child')].map((c) => c.textContent.replace(/\s+/g, ' ').trim());
}
