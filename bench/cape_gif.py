#!/usr/bin/env python3
"""Times the cape maker turning a large animated GIF into a texture, in the real window.
  cape_gif.py <driver-url> <program> <gif> <rounds>"""
import json
import sys
import time
import urllib.error
import urllib.request

driver, binary, gif, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


def call(method, path, body=None, timeout=300):
    request = urllib.request.Request(driver + path, method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.loads(response.read() or b"null")
    except urllib.error.HTTPError as error:
        raise RuntimeError(f"{method} {path}: {error.code} {error.read()[:300]!r}") from None


session = call("POST", "/session", {"capabilities": {"alwaysMatch": {
    "webkitgtk:browserOptions": {"binary": binary, "args": []}}}})["value"]["sessionId"]


def run(script):
    return call("POST", f"/session/{session}/execute/async", {"script": script, "args": []})["value"]


def wait(script):
    for _ in range(300):
        try:
            if run(f"arguments[0](!!({script}));"):
                return
        except Exception:
            pass
        time.sleep(0.1)
    raise RuntimeError("timed out: " + script)


def click_text(text):
    path = f"//button[normalize-space()={json.dumps(text)}]"
    found = call("POST", f"/session/{session}/element", {"using": "xpath", "value": path})["value"]
    call("POST", f"/session/{session}/element/{next(iter(found.values()))}/click", {})


try:
    wait("document.querySelector('nav[aria-label=Main]')")
    click_text("Skins")
    wait("document.querySelector('canvas[aria-label=\"3D preview of the skin\"]')")
    times = []
    for _ in range(rounds):
        # From the drop on the window (as the shell reports it) to the texture shown: the
        # back end's read of the file, the decode and the drawing.
        took = run("""
          const done = arguments[0];
          const start = performance.now();
          const seen = () => document.querySelector('dialog[open] figcaption')?.textContent.includes('animated');
          const watch = new MutationObserver(() => {
            if (seen()) { watch.disconnect(); done(performance.now() - start); }
          });
          watch.observe(document.body, { subtree: true, childList: true, characterData: true });
          window.__CORVANEL__.invoke('plugin:event|emit',
            { event: 'drag-drop', payload: { paths: [%s], position: { x: 400, y: 300 } } });
        """ % json.dumps(gif))
        note = run("arguments[0](document.querySelector('dialog[open] figcaption').textContent.trim());")
        times.append(took)
        print(f"round {len(times)}: {took:.0f} ms ({note})", flush=True)
        click_text("Cancel")
        wait("!document.querySelector('dialog[open]')")
    times.sort()
    print(f"best {times[0]:.0f} ms, median {times[len(times) // 2]:.0f} ms")
finally:
    try:
        call("DELETE", f"/session/{session}", timeout=20)
    except Exception:
        pass
