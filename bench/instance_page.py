#!/usr/bin/env python3
"""Times the Logs tab taking a live log and one get_instance round over every instance,
in the real window.
  instance_page.py <program> <data-dir> [instances]"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window  # noqa: E402

binary, data = sys.argv[1], sys.argv[2]

with Window(binary, data) as w:
    w.wait_for("document.querySelector('[aria-label=\"Open Bench 0001\"]')")
    time.sleep(1)
    w.click('[aria-label="Open Bench 0001"]')
    w.wait_for("document.querySelector('main h1')?.textContent === 'Bench 0001'")
    w.click('[role=tab]:nth-child(4)')
    w.wait_for("document.querySelector('[role=log]')")

    # Each update from this listener (called after the page's own) to the log view's
    # change: the store's append, the slice and the redraw of the shown lines.
    logs = w.run_async("""
      const done = arguments[0];
      const b = window.__CORVANEL__;
      const view = document.querySelector('[role=log]');
      const times = [];
      let started = 0;
      const seen = new MutationObserver(() => { if (started) { times.push(performance.now() - started); started = 0; } });
      seen.observe(view, { childList: true, subtree: true, characterData: true });
      (async () => {
        await b.listen('game-log', () => { started = performance.now(); });
        await b.invoke('plugin:event|emit', { event: 'game-state', payload: { id: 'bench-0001', state: 'starting' } });
        for (let batch = 0; batch < 100; batch++) {
          const lines = Array.from({ length: 50 }, (_, i) => `[12:00:00] [Render thread/INFO]: line ${batch * 50 + i} of the bench log`);
          await b.invoke('plugin:event|emit', { event: 'game-log', payload: { id: 'bench-0001', lines } });
          await new Promise((r) => setTimeout(r, 100));
        }
        seen.disconnect();
        const sorted = [...times].sort((a, c) => a - c);
        done({ updates: times.length, median_ms: sorted[Math.floor(sorted.length / 2)], max_ms: sorted.at(-1),
               shown: view.querySelectorAll('.block > div').length, count: document.querySelector('.logs .count').textContent });
      })();
    """)
    print("logs " + json.dumps(logs))

    # The Performance tab's round: every instance's detail asked together.
    rounds = w.run_async("""
      const done = arguments[0];
      const b = window.__CORVANEL__;
      (async () => {
        const ids = Array.from({ length: %d }, (_, i) => 'bench-' + String(i + 1).padStart(4, '0'));
        const times = [];
        for (let r = 0; r < 5; r++) {
          const t = performance.now();
          const replies = await Promise.all(ids.map((id) => b.invoke('get_instance', { id })));
          times.push(performance.now() - t);
          if (replies.some((d) => !d.fps_results.length)) throw new Error('a detail without its result');
        }
        done({ instances: ids.length, rounds_ms: times.map((t) => Math.round(t)) });
      })().catch((e) => done({ error: String(e) }));
    """ % int(sys.argv[3] if len(sys.argv) > 3 else 200))
    print("get_instance round " + json.dumps(rounds))
