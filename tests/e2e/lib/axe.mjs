// axe-core in the program's page: injected from the front end's own packages, run on the whole
// document with the WCAG 2.1 A and AA rules, and each failing node described by what the theme
// gave it, so that a test can tell the theme's fixed colours from a fault of a component.
import { createRequire } from 'node:module';
import path from 'node:path';

import { repoRoot } from './harness.mjs';

const axeFile = createRequire(path.join(repoRoot, 'web/package.json')).resolve('axe-core/axe.min.js');

export const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

/**
 * Runs axe on the page as it stands and answers its violations:
 *   [{ rule, impact, help, nodes: [{ target, html, impact, summary, data, facts }] }]
 * `facts` is what the theme gave the node: `color` ('red-500', 'muted' or the computed colour),
 * `fill` (the first painted background from the node outwards: 'primary-400' or its colour),
 * `styledLink` (an `a.styled`) and `errorLine` (inside a role="alert" line).
 */
export async function axeViolations(page) {
  // A new document (a navigation) has lost the script; one injection serves until the next.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: axeFile });
  // Transitions of colours and of sliding views would be read half-way: they are ended first.
  // Endless animations (the spinner) cannot be finished and stay as they are.
  await page.evaluate(() => {
    for (const a of document.getAnimations()) {
      if (a.effect?.getComputedTiming().endTime !== Infinity) a.finish();
    }
  });
  return page.evaluate(async (tags) => {
    const probe = (property, value) => {
      const span = document.createElement('span');
      span.style[property] = value;
      document.body.append(span);
      const seen = getComputedStyle(span)[property];
      span.remove();
      return seen;
    };
    const theme = {
      'red-500': probe('color', 'var(--color-red-500)'),
      muted: probe('color', 'var(--zeq-muted)'),
      'primary-400': probe('backgroundColor', 'var(--color-primary-400)'),
    };
    const clear = (c) => c === 'rgba(0, 0, 0, 0)' || c === 'transparent';
    const facts = (target) => {
      const el = typeof target[0] === 'string' ? document.querySelector(target[0]) : null;
      if (!el) return null;
      const color = getComputedStyle(el).color;
      let fill = null;
      for (let e = el; e && fill === null; e = e.parentElement) {
        const bg = getComputedStyle(e).backgroundColor;
        if (!clear(bg)) fill = bg;
      }
      return {
        color: color === theme['red-500'] ? 'red-500' : color === theme.muted ? 'muted' : color,
        fill: fill === theme['primary-400'] ? 'primary-400' : fill,
        styledLink: el.matches('a.styled'),
        errorLine: el.closest('[role="alert"]') !== null,
      };
    };
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: tags },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
      rule: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({
        target: n.target,
        html: n.html.slice(0, 200),
        impact: n.impact,
        summary: n.failureSummary,
        data: [...n.any, ...n.all, ...n.none].map((c) => c.data).find((d) => d && typeof d === 'object') ?? null,
        facts: facts(n.target),
      })),
    }));
  }, WCAG_TAGS);
}
