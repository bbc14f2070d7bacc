// What Chromium's accessibility tree tells a screen reader, read over the DevTools protocol: the
// focused node with its computed role, name and description (aria-describedby resolved to its
// text) and its ancestors, and what the page's live regions said and whether each region stood
// in the document before its text changed.
//   const ax = await axOf(page);
//   const f = await ax.focused();   // { role, name, description, invalid, tabindex, tag, ancestors: [...] }
//   await recordNews(page);         // before page.goto: from the document's start
//   const said = await news(page);  // [{ text, stood, live, role }, ...]

/** A CDP session on `page` with the accessibility domain on. */
export async function axOf(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Accessibility.enable');
  await cdp.send('DOM.enable');

  const value = (v) => v?.value ?? '';
  const property = (node, name) => node.properties?.find((p) => p.name === name)?.value?.value;
  const shape = (node) => ({
    role: value(node.role),
    name: value(node.name),
    description: value(node.description),
    invalid: property(node, 'invalid') ?? 'false',
    focused: property(node, 'focused') === true,
  });

  /** The node of the element that `expression` evaluates to in the page, with its ancestors. */
  async function nodeOf(expression) {
    const { result } = await cdp.send('Runtime.evaluate', { expression });
    if (!result.objectId) return null;
    const { node } = await cdp.send('DOM.describeNode', { objectId: result.objectId });
    await cdp.send('Runtime.releaseObject', { objectId: result.objectId });
    const { nodes } = await cdp.send('Accessibility.getAXNodeAndAncestors', { backendNodeId: node.backendNodeId });
    // The first node is the element's own; the rest lead up to the document, ignored ones left out.
    const [own, ...up] = nodes;
    const attrs = Object.fromEntries((node.attributes ?? []).reduce((pairs, v, i, all) => (i % 2 ? pairs : [...pairs, [v, all[i + 1]]]), []));
    return {
      ...shape(own),
      tag: node.localName,
      tabindex: attrs.tabindex ?? null,
      ancestors: up.filter((n) => !n.ignored).map(shape),
    };
  }

  return {
    /** The focused element, or `{ tag: 'body', ... }` when the focus is on the page itself. */
    focused: () => nodeOf('document.activeElement'),
    /** The first element that `selector` finds. */
    of: (selector) => nodeOf(`document.querySelector(${JSON.stringify(selector)})`),
    close: () => cdp.detach(),
  };
}

/**
 * From the next document on, records every text that a live region of `page` comes to hold
 * (aria-live other than "off", or role status, alert or log), with whether that region stood in
 * the document at least one rendered frame before the text came: a region inserted together with
 * its text is, as a rule, not announced by a screen reader on WebKitGTK.
 */
export function recordNews(page) {
  return page.addInitScript(() => {
    const LIVE = '[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"], [role="log"]';
    const said = [];
    const seenAt = new WeakMap();
    const lastText = new WeakMap();
    let frame = 0;
    const count = () => {
      frame++;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    const regionOf = (node) => {
      for (let e = node.nodeType === 1 ? node : node.parentElement; e; e = e.parentElement) if (e.matches(LIVE)) return e;
      return null;
    };
    const observer = new MutationObserver((records) => {
      const touched = new Set();
      for (const r of records) {
        const region = regionOf(r.target);
        if (region) touched.add(region);
        for (const added of r.addedNodes) {
          if (added.nodeType !== 1) continue;
          if (added.matches(LIVE)) touched.add(added);
          for (const inner of added.querySelectorAll(LIVE)) touched.add(inner);
        }
      }
      for (const region of touched) {
        if (!region.isConnected) continue;
        const text = region.textContent.replace(/\s+/g, ' ').trim();
        if (text !== '' && text !== lastText.get(region)) {
          said.push({
            text,
            stood: seenAt.has(region) && seenAt.get(region) < frame,
            live: region.getAttribute('aria-live') ?? null,
            role: region.getAttribute('role') ?? null,
          });
        }
        lastText.set(region, text);
      }
      for (const region of document.querySelectorAll(LIVE)) if (!seenAt.has(region)) seenAt.set(region, frame);
    });
    observer.observe(document, { subtree: true, childList: true, characterData: true });
    window.__kzvNews = said;
  });
}

/** What the live regions have said since the document's start (see `recordNews`). */
export function news(page) {
  return page.evaluate(() => window.__kzvNews?.slice() ?? []);
}

// The computed role, name, description and live-region properties of every element a CSS
// selector finds:
//   const ax = await accessibilityOf(page);
//   const [button] = await ax.nodes('[data-person-row="21"] button');
//   button.name; button.description; button.live;

/** The computed accessibility of the elements matching a CSS selector, in document order. */
export async function accessibilityOf(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Accessibility.enable');
  const value = (v) => (v === undefined ? undefined : v.value);
  return {
    /**
     * `{ role, name, description, live, atomic, invalid, ignored }` for each element matching
     * `selector`; `description` is "" when the element has none.
     */
    async nodes(selector) {
      const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
      const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
      const found = [];
      for (const nodeId of nodeIds) {
        const { node } = await cdp.send('DOM.describeNode', { nodeId });
        const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { backendNodeId: node.backendNodeId, fetchRelatives: false });
        const ax = nodes.find((n) => n.backendDOMNodeId === node.backendNodeId) ?? nodes[0];
        const property = (name) => value(ax.properties?.find((p) => p.name === name)?.value);
        found.push({
          role: value(ax.role),
          name: value(ax.name) ?? '',
          description: value(ax.description) ?? '',
          live: property('live'),
          atomic: property('atomic'),
          invalid: property('invalid'),
          ignored: ax.ignored,
        });
      }
      return found;
    },
    detach: () => cdp.detach().catch(() => {}),
  };
}
