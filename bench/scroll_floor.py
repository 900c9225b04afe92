#!/usr/bin/env python3
"""Lays a plain list of 5,000 static rows over the real window's page and scrolls it
end to end, 120 px an animation frame, timing the gaps between frames: the floor the
screens' own scroll figures are read against.
  scroll_floor.py <driver-url> <program>"""
import json
import sys
import time
import urllib.request

driver, binary = sys.argv[1], sys.argv[2]


def call(method, path, body=None, timeout=300):
    request = urllib.request.Request(driver + path, method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as response:
        return json.loads(response.read() or b"null")


session = call("POST", "/session", {"capabilities": {"alwaysMatch": {
    "webkitgtk:browserOptions": {"binary": binary, "args": []}}}})["value"]["sessionId"]
call("POST", f"/session/{session}/timeouts", {"script": 300000})


def run(script):
    return call("POST", f"/session/{session}/execute/async", {"script": script, "args": []})["value"]


try:
    for _ in range(300):
        try:
            ready = run("arguments[0](!!document.querySelector('nav'));")
        except Exception:
            ready = False
        if ready:
            break
        time.sleep(0.1)
    result = run("""
      const done = arguments[0];
      const area = document.createElement('div');
      area.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#222;color:#ddd;z-index:99999';
      const row = (i) => `<div style="height:56px;display:flex;align-items:center;gap:12px;padding:0 12px">` +
        `<span style="width:40px">${i}</span><span style="width:40px;height:40px;background:#444;border-radius:4px"></span>` +
        `<span style="flex:1">Song ${i} Copper Harbour<br><small>Artist</small></span>` +
        `<span style="flex:0.7">Album</span><span>0:03</span></div>`;
      area.innerHTML = Array.from({ length: 5000 }, (_, i) => row(i)).join('');
      document.body.appendChild(area);
      const gaps = [];
      let last = 0;
      function step(now) {
        gaps.push(now - last);
        last = now;
        if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1) {
          const sorted = [...gaps].sort((a, b) => a - b);
          done({ frames: gaps.length, median: sorted[Math.floor(sorted.length / 2)],
                 p95: sorted[Math.floor(sorted.length * 0.95)], max: sorted.at(-1),
                 over50: gaps.filter((g) => g > 50).length, height: area.scrollHeight });
          return;
        }
        area.scrollTop += 120;
        requestAnimationFrame(step);
      }
      // A second for the list's first layout to settle before timing starts.
      setTimeout(() => requestAnimationFrame((now) => { last = now; requestAnimationFrame(step); }), 1000);
    """)
    print(json.dumps({"scroll": result}))
finally:
    try:
        call("DELETE", f"/session/{session}", timeout=20)
    except Exception:  # the program may be gone already
        pass
