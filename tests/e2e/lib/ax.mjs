// What Chromium hands to assistive technology for elements of the page, read through the
// DevTools protocol: the computed role, name and description (aria-describedby resolved), and
// the live-region properties.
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
