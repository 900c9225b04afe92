#!/usr/bin/env python3
"""Times the Content tab over many mods and the Files tab over a large folder, in the
real window.
  content_tab.py <program> <data-dir> <mods> <entries>"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window  # noqa: E402

binary, data, mods, entries = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

# In the page: `until` waits frame by frame for a condition; `tab` presses a tab by name.
# The table draws only the rows near the view: `rows` is how many it holds (its
# aria-rowcount less the header, -1 without a table), `drawn` whether the row of a
# 1-based position is in the page.
helpers = """
  const until = async (test) => { while (!test()) await new Promise((r) => requestAnimationFrame(r)); };
  const tab = (name) => [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === name);
  const rows = () => {
    const table = document.querySelector('[role=table]');
    return table ? Number(table.getAttribute('aria-rowcount')) - 1 : -1;
  };
  const drawn = (n) => document.querySelector(`[role=table] [role=row][aria-rowindex="${n + 1}"]`);
  const area = () => document.querySelector('.page-area');
"""

with Window(binary, data) as w:
    w.wait_for("document.querySelector('[aria-label=\"Open Bench\"]')", tries=600)
    w.run_async("document.querySelector('[aria-label=\"Open Bench\"]').click(); arguments[0](null);")
    w.wait_for("document.querySelector('main h1')?.textContent === 'Bench'", tries=600)

    # The first build reads every jar and fills the hash cache; the timed ones are warm.
    content = w.run_async(helpers + """
      const done = arguments[0];
      (async () => {
        await until(() => rows() === %d && drawn(1));
        const times = [];
        for (let round = 0; round < 5; round++) {
          tab('Files').click();
          await until(() => rows() < 0);
          area().scrollTop = 0;
          // To the last row: the table built with its first rows, then scrolled to its
          // end until the last row is drawn and laid out.
          const t = performance.now();
          tab('Content').click();
          await until(() => rows() === %d && drawn(1));
          document.querySelector('[role=table]').scrollIntoView({ block: 'end' });
          await until(() => drawn(%d));
          drawn(%d).getBoundingClientRect();
          times.push(performance.now() - t);
        }
        area().scrollTop = 0;
        done({ rounds_ms: times.map((t) => Math.round(t)) });
      })().catch((e) => done({ error: String(e) }));
    """ % (mods, mods, mods, mods))
    print("content tab to the last row " + json.dumps(content))

    # Each keystroke to the table's change and its layout.
    keys = w.run_async(helpers + """
      const done = arguments[0];
      const input = document.querySelector('input[aria-label=Filter]');
      const table = document.querySelector('[role=table]');
      // Each text changes the rows shown, so every keystroke redraws the table.
      const texts = ['mod 0', 'mod 01', 'mod 012', 'mod 01', 'mod 0', 'mod 02', 'mod 029', 'mod 02', 'mod 1', 'mod 12',
                     'mod 1', 'mod 2', 'mod 25', 'mod 2', 'mod', 'mod 0', 'mod 00', 'mod 000', 'mod 00', ''];
      (async () => {
        const times = [];
        for (const text of texts) {
          const t = performance.now();
          const changed = new Promise((resolve) => {
            const seen = new MutationObserver(() => { seen.disconnect(); table.offsetHeight; resolve(performance.now() - t); });
            seen.observe(table, { childList: true, subtree: true, characterData: true, attributes: true });
          });
          input.value = text;
          input.dispatchEvent(new Event('input', { bubbles: true }));
          // A keystroke that changed nothing is not counted.
          const took = await Promise.race([changed, new Promise((r) => setTimeout(() => r(null), 500))]);
          if (took !== null) times.push(took);
          await new Promise((r) => setTimeout(r, 30));
        }
        const sorted = [...times].sort((a, b) => a - b);
        done({ keystrokes: times.length, median_ms: +sorted[Math.floor(sorted.length / 2)].toFixed(1),
               max_ms: +sorted.at(-1).toFixed(1), rows_after: rows() });
      })().catch((e) => done({ error: String(e) }));
    """)
    print("filter keystrokes " + json.dumps(keys))

    files = w.run_async(helpers + """
      const done = arguments[0];
      // The list draws only the rows near the view: it is ready when it has its full
      // height and its first row.
      const entries = () => {
        const list = document.querySelector('[aria-label=Entries]');
        return list && list.querySelector('li') ? Math.round((list.getBoundingClientRect().height - 2) / 40) : -1;
      };
      const folder = (name) => [...document.querySelectorAll('[aria-label="Instance folders"] button')]
        .find((b) => b.textContent.includes(name));
      (async () => {
        tab('Files').click();
        await until(() => folder('Config') && entries() === %d);
        const times = [];
        for (let round = 0; round < 5; round++) {
          folder('Mods').click();
          await until(() => entries() === %d);
          const t = performance.now();
          folder('Config').click();
          await until(() => entries() === %d);
          document.querySelector('[aria-label=Entries] li:last-child').getBoundingClientRect();
          times.push(performance.now() - t);
        }
        done({ entries: entries(), rounds_ms: times.map((t) => Math.round(t)) });
      })().catch((e) => done({ error: String(e) }));
    """ % (mods, mods, entries))
    print("files tab folder of %d entries " % entries + json.dumps(files))

    # The back end's part alone: the two listings as the tabs ask them.
    replies = w.run_async("""
      const done = arguments[0];
      const b = window.__CORVANEL__;
      (async () => {
        const time = async (cmd, args) => {
          const times = [];
          for (let round = 0; round < 5; round++) {
            const t = performance.now();
            await b.invoke(cmd, args);
            times.push(Math.round(performance.now() - t));
          }
          return times;
        };
        done({ list_content_ms: await time('list_content', { id: 'bench' }),
               list_files_ms: await time('list_files', { id: 'bench', folder: 'config' }) });
      })().catch((e) => done({ error: String(e) }));
    """)
    print("replies alone " + json.dumps(replies))
