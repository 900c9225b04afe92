#!/usr/bin/env python3
"""Scrolls the Library grid of the real window end to end, 120 px a frame, and reports
the gaps between animation frames (requestAnimationFrame) as the page saw them.
  library_scroll.py <program> <data-dir>"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window  # noqa: E402

binary, data = sys.argv[1], sys.argv[2]

with Window(binary, data) as w:
    w.wait_for("document.querySelectorAll('article.card').length")
    time.sleep(1)
    result = w.run_async("""
      const done = arguments[0];
      const area = document.querySelector('.page-area');
      const gaps = [];
      let last = 0;
      function step(now) {
        gaps.push(now - last);
        last = now;
        if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1) {
          const sorted = [...gaps].sort((a, b) => a - b);
          done({ frames: gaps.length, max: sorted.at(-1), p95: sorted[Math.floor(sorted.length * 0.95)],
                 over50: gaps.filter((g) => g > 50).length, height: area.scrollHeight,
                 cards: document.querySelectorAll('article.card').length });
          return;
        }
        area.scrollTop += 120;
        requestAnimationFrame(step);
      }
      requestAnimationFrame((now) => { last = now; requestAnimationFrame(step); });
    """)
    print(json.dumps(result))
