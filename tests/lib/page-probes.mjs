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

/**
 * The ring on the focused element, as the editor sees it: an outline or a box-shadow in the
 * theme's primary colour (Chromium's own `outline-style: auto` does not count), its width in
 * CSS px, and whether it lies wholly inside the window and inside every box around it that
 * clips what overflows it. `null` while the focus is on the body.
 */
export function focusRing() {
  const e = document.activeElement;
  if (!e || e === document.body) return null;
  const name = e.getAttribute('aria-label') || e.textContent.trim().replace(/\s+/g, ' ').slice(0, 40) || e.tagName;
  const probe = document.createElement('span');
  probe.style.color = 'var(--color-primary-500)';
  document.body.append(probe);
  const primary = getComputedStyle(probe).color;
  probe.remove();
  // A control's colour transitions fade its ring in; it is read as it stands once they end.
  for (const a of e.getAnimations()) if (a instanceof CSSTransition) a.finish();
  const s = getComputedStyle(e);
  const r = e.getBoundingClientRect();
  const grow = (d) => ({ left: r.left - d, top: r.top - d, right: r.right + d, bottom: r.bottom + d });
  let ring = null;
  const outline = parseFloat(s.outlineWidth) || 0;
  if (s.outlineStyle !== 'none' && s.outlineStyle !== 'auto' && outline > 0 && s.outlineColor === primary) {
    ring = { kind: 'outline', width: outline, box: grow(Math.max(0, (parseFloat(s.outlineOffset) || 0) + outline)) };
  } else if (s.boxShadow && s.boxShadow !== 'none') {
    // Computed shadows read "<colour> <x> <y> <blur> <spread> [inset]", comma-separated.
    const shadows = s.boxShadow.split(/,(?![^(]*\))/).map((t) => {
      const color = /^\s*(rgba?\([^)]*\)|\w+)/.exec(t)?.[1];
      const lengths = [...t.replace(color, '').matchAll(/(-?[\d.]+)px/g)].map((m) => parseFloat(m[1]));
      return { color, spread: lengths[3] ?? 0, inset: /inset/.test(t) };
    });
    const own = shadows.filter((sh) => sh.color === primary).sort((a, b) => b.spread - a.spread)[0];
    if (own) {
      // The ring is what the primary shadow shows beyond the shadows drawn above it.
      const under = Math.max(0, ...shadows.filter((sh) => sh !== own && sh.inset === own.inset && sh.spread < own.spread).map((sh) => sh.spread));
      ring = { kind: 'box-shadow', width: own.spread - under, box: own.inset ? grow(0) : grow(own.spread) };
    }
  }
  if (!ring) return { name, tag: e.tagName.toLowerCase(), ring: null, outlineStyle: s.outlineStyle, outlineColor: s.outlineColor, boxShadow: s.boxShadow };
  const within = (b, a) => b.left >= a.left - 0.5 && b.top >= a.top - 0.5 && b.right <= a.right + 0.5 && b.bottom <= a.bottom + 0.5;
  let inside = within(ring.box, { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  let clippedBy = inside ? null : 'the window';
  for (let p = e.parentElement; p && inside; p = p.parentElement) {
    const ps = getComputedStyle(p);
    if (ps.overflowX === 'visible' && ps.overflowY === 'visible') continue;
    const pr = p.getBoundingClientRect();
    if (!within(ring.box, pr)) {
      inside = false;
      clippedBy = `${p.tagName.toLowerCase()}.${[...p.classList].slice(0, 3).join('.')}`;
    }
  }
  return { name, tag: e.tagName.toLowerCase(), ring: ring.kind, width: ring.width, inside, clippedBy };
}

/** The focused element's label and, when it stands in a row of the converter's tables, where. */
export function focusRow() {
  const e = document.activeElement;
  if (!e || e === document.body) return null;
  const table = e.closest('[data-table]');
  const tr = e.closest('tbody tr');
  return {
    label: (e.getAttribute('aria-label') || e.labels?.[0]?.textContent || e.textContent).trim().replace(/\s+/g, ' ').slice(0, 80),
    table: table?.getAttribute('data-table') ?? null,
    row: tr ? [...tr.parentElement.children].indexOf(tr) : null,
  };
}

/**
 * The importer's list of steps: whether it has the focus, whether the focus is on the run's
 * notice inside it, its accessible name, how far it is scrolled, and whether its last row is
 * wholly in view.
 */
export function stepsList() {
  const list = document.querySelector('[data-kzv-importer="importing"] [role="region"]') ?? document.querySelector('[data-kzv-steps]')?.closest('.overflow-y-auto');
  if (!list) return null;
  const rows = list.querySelectorAll('[data-kzv-steps] tr');
  const last = rows[rows.length - 1]?.getBoundingClientRect();
  const box = list.getBoundingClientRect();
  return {
    focused: document.activeElement === list,
    onNotice: list.contains(document.activeElement) && document.activeElement.matches('[data-kzv-run-notice]'),
    name: list.getAttribute('aria-label'),
    rows: rows.length,
    scrollTop: list.scrollTop,
    scrolls: list.scrollHeight > list.clientHeight,
    lastInView: Boolean(last) && last.top >= box.top - 0.5 && last.bottom <= box.bottom + 0.5,
    statuses: [...rows].map((r) => r.dataset.status),
  };
}

/**
 * The importer's step in progress: its row's index, whether that row stands wholly in view of
 * the list of steps, how far the list is scrolled, whether it has the focus and whether the run's
 * notice inside it has. `index` is null while no step is in progress.
 */
export function runningStep() {
  const list = document.querySelector('[data-kzv-importer="importing"] [role="region"]');
  if (!list) return null;
  const rows = [...list.querySelectorAll('[data-kzv-steps] tr')];
  const index = rows.findIndex((r) => r.dataset.status === 'inProgress');
  const box = list.getBoundingClientRect();
  const row = index >= 0 ? rows[index].getBoundingClientRect() : null;
  return {
    index: index >= 0 ? index : null,
    inView: row !== null && row.top >= box.top - 0.5 && row.bottom <= box.bottom + 0.5,
    scrollTop: list.scrollTop,
    focused: document.activeElement === list,
    onNotice: list.contains(document.activeElement) && document.activeElement.matches('[data-kzv-run-notice]'),
    ended: rows.length > 0 && rows.every((r) => r.dataset.status === 'completed' || r.dataset.status === 'failed'),
  };
}

/**
 * The title bar's product name as it shows (null while hidden): the part of its text that its
 * box lets through, and how far that part overlaps each menu entry and window button, in CSS px.
 */
export function titleName() {
  const bar = document.querySelector('header[data-zeq-over-modals]');
  const name = [...bar.querySelectorAll('p')].find((p) => p.textContent.trim() === 'VeltraneDB Kelvaro');
  const style = getComputedStyle(name);
  if (style.visibility === 'hidden' || style.display === 'none') return null;
  const range = document.createRange();
  range.selectNodeContents(name);
  const text = range.getBoundingClientRect();
  const box = name.getBoundingClientRect();
  const left = Math.max(text.left, box.left + parseFloat(style.paddingLeft));
  const right = Math.min(text.right, box.right - parseFloat(style.paddingRight));
  const controls = [...bar.querySelectorAll('nav button, [data-kzv-window-button]')].map((c) => {
    const r = c.getBoundingClientRect();
    return { name: c.getAttribute('aria-label') || c.textContent.trim(), overlap: Math.max(0, Math.min(right, r.right) - Math.max(left, r.left)) };
  });
  return { left, right, whole: right - left >= text.width - 0.5, centre: (text.left + text.right) / 2, controls };
}

/**
 * From now on, every element that holds the focus, the body included, noted at each focus change
 * and at every frame: a focus lost to an element that became inert or went away shows as the body
 * on a frame. (Between the focusout and the focusin of one move the body has the focus too, but
 * no frame shows it.) An element is noted by its label, else its first 30 characters of text.
 */
export function traceFocus() {
  const trace = (window.__kzvFocusTrace = []);
  const note = () => {
    const e = document.activeElement;
    const place = !e || e === document.body ? 'body' : e.getAttribute('aria-label') || e.textContent.trim().replace(/\s+/g, ' ').slice(0, 30);
    if (trace.at(-1) !== place) trace.push(place);
  };
  document.addEventListener('focusin', note, true);
  const frame = () => {
    note();
    requestAnimationFrame(frame);
  };
  frame();
}

/** What `traceFocus` has noted so far. */
export function focusTrace() {
  return window.__kzvFocusTrace.slice();
}
