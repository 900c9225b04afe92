#!/usr/bin/env python3
"""Opens "All songs" of a big library in the real window, scrolls the song table end
to end (120 px a frame, gaps between animation frames as the page saw them, the most
song rows on the page at once), then types a filter key by key and times each
keystroke's work (the input event to the redrawn table, laid out).
  music_scroll.py <program> <data-dir> <songs>"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window  # noqa: E402

binary, data, count = sys.argv[1], sys.argv[2], int(sys.argv[3])

# The scroll and the filter take longer than the driver's 30 s limit on a script.
with Window(binary, data, script_timeout=300) as w:
    w.wait_for("document.querySelector('nav')")
    started = time.monotonic()
    w.run_async("const done = arguments[0];"
          "[...document.querySelectorAll('nav[aria-label=Main] button')].find((b) => b.textContent.trim() === 'Music').click();"
          "const wait = () => { const row = [...document.querySelectorAll('nav[aria-label=\"Your library\"] .row')]"
          ".find((r) => r.querySelector('.sub')?.textContent === 'Playlist · " + str(count) + " songs');"
          " if (row) { row.click(); done(true); } else setTimeout(wait, 50); }; wait();")
    listed = time.monotonic() - started
    time.sleep(1)
    result = w.run_async("""
      const done = arguments[0];
      const area = document.querySelector('.view');
      const gaps = [];
      let last = 0;
      let rows = 0;
      async function filter() {
        const field = document.querySelector('input[aria-label="Find in this playlist"]');
        const times = [];
        let text = '';
        for (const key of 'harbour moss'.split('').concat(['Backspace', 'Backspace', 'Backspace', 'Backspace'])) {
          text = key === 'Backspace' ? text.slice(0, -1) : text + key;
          const t0 = performance.now();
          field.value = text;
          field.dispatchEvent(new Event('input', { bubbles: true }));
          await Promise.resolve();
          await new Promise((r) => queueMicrotask(r));
          document.body.offsetHeight;
          times.push(performance.now() - t0);
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        }
        const sorted = [...times].sort((a, b) => a - b);
        return { keys: times.length, median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) };
      }
      function step(now) {
        gaps.push(now - last);
        last = now;
        rows = Math.max(rows, document.querySelectorAll('.view .song').length);
        if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1) {
          const sorted = [...gaps].sort((a, b) => a - b);
          const scroll = { frames: gaps.length, max: sorted.at(-1), p95: sorted[Math.floor(sorted.length * 0.95)],
                           over50: gaps.filter((g) => g > 50).length, height: area.scrollHeight, rows, median: sorted[Math.floor(sorted.length / 2)] };
          area.scrollTop = 0;
          filter().then((keys) => done({ scroll, filter: keys }));
          return;
        }
        area.scrollTop += 120;
        requestAnimationFrame(step);
      }
      requestAnimationFrame((now) => { last = now; requestAnimationFrame(step); });
    """)
    result["listed_s"] = round(listed, 2)
    print(json.dumps(result))
