// The accessibility checker in a page: axe-core's own script, evaluated through the
// driver (the page's policy admits no injected script tag), then a run over the page.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const source = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Contrast is measured inside the real window on the back end's own screens
// (tests/window/flows/contrast.py); the preview's made-up data is not its measure.
const accepted = new Set(['color-contrast', 'color-contrast-enhanced']);

// The critical and serious faults on the page as "rule: target" lines.
export async function seriousFaults(page) {
  await page.evaluate(source);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')) }));
  });
  return violations
    .filter((v) => (v.impact === 'critical' || v.impact === 'serious') && !accepted.has(v.id))
    .flatMap((v) => v.targets.map((t) => `${v.id}: ${t}`));
}

// Every fault of any impact for the named rules, to check the ones a screen promised.
export async function faultsOf(page, rules) {
  await page.evaluate(source);
  return page.evaluate(async (only) => {
    const result = await window.axe.run(document, { runOnly: { type: 'rule', values: only }, resultTypes: ['violations'] });
    return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')}`));
  }, rules);
}
