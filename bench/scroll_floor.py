#!/usr/bin/env python3
"""Lays a plain list of 5,000 static rows over the real window's page and scrolls it
end to end, 120 px an animation frame, timing the gaps between frames: the floor the
screens' own scroll figures are read against.
  scroll_floor.py <program> <work-dir>"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window  # noqa: E402

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
os.makedirs(data, exist_ok=True)
with open(os.path.join(data, "settings.json"), "w") as settings:
    json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False,
               "theme": "dark"}, settings)

# The scroll takes longer than the driver's default limit on a script.
with Window(binary, data, script_timeout=300) as w:
    w.wait_page("return !!document.querySelector('nav');", True)
    result = w.page("""
      const area = document.createElement('div');
      area.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#222;color:#ddd;z-index:99999';
      const row = (i) => `<div style="height:56px;display:flex;align-items:center;gap:12px;padding:0 12px">` +
        `<span style="width:40px">${i}</span><span style="width:40px;height:40px;background:#444;border-radius:4px"></span>` +
        `<span style="flex:1">Song ${i} Copper Harbour<br><small>Artist</small></span>` +
        `<span style="flex:0.7">Album</span><span>0:03</span></div>`;
      area.innerHTML = Array.from({ length: 5000 }, (_, i) => row(i)).join('');
      document.body.appendChild(area);
      // A second for the list's first layout to settle before timing starts.
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const gaps = [];
      await new Promise((resolve) => {
        let last = 0;
        const step = (now) => {
          gaps.push(now - last);
          last = now;
          if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1) return resolve();
          area.scrollTop += 120;
          requestAnimationFrame(step);
        };
        requestAnimationFrame((now) => { last = now; requestAnimationFrame(step); });
      });
      const sorted = [...gaps].sort((a, b) => a - b);
      return { frames: gaps.length, median: sorted[Math.floor(sorted.length / 2)],
               p95: sorted[Math.floor(sorted.length * 0.95)], max: sorted.at(-1),
               over50: gaps.filter((g) => g > 50).length, height: area.scrollHeight };
    """)
    if not result.get("ok"):
        raise SystemExit(f"the scroll failed: {result.get('e')}")
    print(json.dumps({"scroll": result["v"]}))
