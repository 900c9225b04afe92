#!/usr/bin/env python3
"""Scrolls the Library grid of the real window end to end, 120 px a frame, and reports
the gaps between animation frames (requestAnimationFrame) as the page saw them.
  library_scroll.py <driver-url> <program>"""
import json
import sys
import time
import urllib.request

driver, binary = sys.argv[1], sys.argv[2]


def call(method, path, body=None, timeout=120):
    request = urllib.request.Request(driver + path, method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as response:
        return json.loads(response.read() or b"null")


session = call("POST", "/session", {"capabilities": {"alwaysMatch": {
    "webkitgtk:browserOptions": {"binary": binary, "args": []}}}})["value"]["sessionId"]


def run(script):
    return call("POST", f"/session/{session}/execute/async", {"script": script, "args": []})["value"]


try:
    for _ in range(300):
        try:
            count = run("arguments[0](document.querySelectorAll('article.card').length);")
        except Exception:
            count = 0
        if count:
            break
        time.sleep(0.1)
    time.sleep(1)
    result = run("""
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
finally:
    try:
        call("DELETE", f"/session/{session}", timeout=20)
    except Exception:  # the program may be gone already
        pass
