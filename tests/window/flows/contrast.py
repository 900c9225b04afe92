#!/usr/bin/env python3
"""axe-core inside the real window, on the main screens in the dark and the light theme:
no serious or critical fault (text and controls keep WCAG AA contrast on their own
surfaces), with the game services on loopback so Browse lists a result.
    python3 flows/contrast.py <program> <work-dir>"""
import json
import os
import sys

from wd import Window, check, game_services, run_flow

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
here = os.path.dirname(os.path.abspath(__file__))
axe_source = os.path.join(here, "..", "..", "..", "ui", "node_modules", "axe-core", "axe.min.js")

# The serious and critical faults on the page as "rule: target (what it measured)".
FAULTS = """
// Colours are measured at rest: entrances and recolouring finish first (spinners never do).
await Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity)
  .map((a) => a.finished.catch(() => null)));
const result = await window.axe.run(document, { resultTypes: ['violations'] });
return result.violations
  .filter((v) => v.impact === 'serious' || v.impact === 'critical')
  .flatMap((v) => v.nodes.map((n) => {
    const d = n.any[0]?.data ?? {};
    const measured = d.contrastRatio ? ` (${d.fgColor} on ${d.bgColor}: ${d.contrastRatio}, wants ${d.expectedContrastRatio})` : '';
    return `${v.id}: ${n.target.join(' ')}${measured}`;
  }));
"""


def prepare():
    os.makedirs(os.path.join(data, "instances", "alpha"), exist_ok=True)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False,
                   "theme": "dark"}, f)
    # A version the launcher's own client is built for, so the cards show their FPS switch.
    with open(os.path.join(data, "instances", "alpha", "corvanel.json"), "w") as f:
        json.dump({"id": "alpha", "name": "Alpha", "minecraft": "1.21.10", "fabric_loader": "0.19.5",
                   "preset": "blank", "created_ms": 1000}, f)


def press(w, script):
    """Presses what `script` finds from the page: a driver's click would scroll the
    window's own box to it."""
    w.page(f"({script}).click(); return null;")


def rail(w, label):
    press(w, f"[...document.querySelectorAll('nav[aria-label=\"Main\"] button')]"
             f".find((b) => b.innerText.trim() === {json.dumps(label)})")
    w.wait_for(f"document.querySelector('nav [aria-current=\"page\"]')?.innerText.trim() === {json.dumps(label)}"
               " && document.querySelector('main h1')")


def faults(w):
    return w.page(FAULTS).get("v")


def screens(w):
    """Each main screen in turn; yields its name once it shows."""
    rail(w, "Library")
    w.wait_for("document.querySelector('main [aria-label^=\"Open Alpha\"]')")
    yield "Library"
    press(w, "document.querySelector('main [aria-label^=\"Open Alpha\"]')")
    sections = "document.querySelector('main [role=\"tablist\"]')"
    w.wait_for(sections)
    tabs = w.page(f"return [...{sections}.querySelectorAll('[role=\"tab\"]')].map((t) => t.innerText.trim());").get("v")
    for tab in tabs:
        press(w, f"[...{sections}.querySelectorAll('[role=\"tab\"]')].find((t) => t.innerText.trim() === {json.dumps(tab)})")
        w.wait_for(f"{sections}.querySelector('[aria-selected=\"true\"]')?.innerText.trim() === {json.dumps(tab)}")
        yield f"Alpha · {tab}"
    for label in ("Browse", "Skins", "Studio", "Shots", "Music", "Friends", "Settings"):
        rail(w, label)
        if label == "Browse":
            w.wait_for("document.querySelector('main .results')?.innerText.includes('Loop Mod')")
        yield label
    w.page("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true })); return null;")
    w.wait_for("document.querySelector('dialog[open] h2')?.textContent === 'New instance'")
    yield "New instance"
    press(w, "[...document.querySelectorAll('dialog[open] button')].find((b) => b.innerText.startsWith('Create'))")
    w.wait_for("document.querySelector('dialog[open] h2')?.textContent === 'Create an instance'")
    yield "New instance · Create"
    w.page("document.querySelector('dialog[open]').close(); return null;")
    w.wait_for("!document.querySelector('dialog[open]')")


def theme(w, name):
    rail(w, "Settings")
    press(w, f"[...document.querySelectorAll('[role=\"radiogroup\"][aria-label=\"Theme\"] [role=\"radio\"]')]"
             f".find((r) => r.innerText.trim() === {json.dumps(name)})")
    w.wait_for(f"document.documentElement.dataset.theme === {json.dumps(name.lower())}")


def flow(w):
    with open(axe_source, encoding="utf-8") as f:
        w.call("POST", f"/session/{w.session}/execute/sync", {"script": f.read(), "args": []})
    for name in ("Dark", "Light"):
        theme(w, name)
        found = {}
        for screen in screens(w):
            got = faults(w)
            if got:
                found[screen] = got
        count = sum(len(nodes) for nodes in found.values())
        check(f"axe finds no serious or critical fault on the main screens in the {name.lower()} theme", count == 0,
              f"{count} nodes: {json.dumps(found, indent=1)}")


services, extra = game_services(binary, work)
try:
    prepare()
    run_flow("contrast on the main screens", flow,
             lambda: Window(binary, data, env=extra, log_path=os.path.join(work, "driver.log")))
finally:
    if services:
        services.kill()
        services.wait()
