#!/usr/bin/env python3
"""Times the cape maker turning a large animated GIF into a texture, in the real window.
  cape_gif.py <program> <data-dir> <gif> <rounds>"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window  # noqa: E402

binary, data, gif, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


def click_text(w, text):
    w.click_xpath(f"//button[normalize-space()={json.dumps(text)}]")


with Window(binary, data) as w:
    w.wait_for("document.querySelector('nav[aria-label=Main]')")
    click_text(w, "Skins")
    w.wait_for("document.querySelector('canvas[aria-label=\"3D preview of the skin\"]')")
    times = []
    for _ in range(rounds):
        # From the drop on the window (as the shell reports it) to the texture shown: the
        # back end's read of the file, the decode and the drawing.
        took = w.run_async("""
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
        note = w.run_async("arguments[0](document.querySelector('dialog[open] figcaption').textContent.trim());")
        times.append(took)
        print(f"round {len(times)}: {took:.0f} ms ({note})", flush=True)
        click_text(w, "Cancel")
        w.wait_for("!document.querySelector('dialog[open]')")
    times.sort()
    print(f"best {times[0]:.0f} ms, median {times[len(times) // 2]:.0f} ms")
