#!/usr/bin/env python3
"""Text at 200 % (GDK_DPI_SCALE=2) in the 1280 by 800 window: on every page of the rail,
on an instance's page and in the New instance dialog, each control can be reached: the
rail scrolls, headers wrap, and nothing lies past a side or below a box that does not scroll.
The game services run on loopback, so Browse and Studio show what they fetch.
    python3 flows/large_text.py <program> <work-dir>"""
import json
import os
import sys

from wd import Window, check, game_services, run_flow

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")

# The controls a player cannot get to, as "name: where": past a side of a box that clips
# them (nothing here is meant to scroll sideways), or above or below one that does not scroll.
UNREACHABLE = """
const scrolls = (value) => value === 'auto' || value === 'scroll';
const nameOf = (el) => (el.getAttribute('aria-label') || el.innerText || el.placeholder || el.tagName).trim().split('\\n')[0].slice(0, 40);
const faults = [];
const inDialog = document.querySelector('dialog[open]');
const scope = inDialog ? 'dialog[open] ' : 'nav ';
const controls = [...document.querySelectorAll(['button', 'input', 'select', 'textarea', 'a[href]', '[tabindex="0"]']
  .flatMap((what) => inDialog ? [scope + what] : ['nav ' + what, 'main ' + what]).join(', '))]
  .filter((el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden');
for (const el of controls) {
  let { left, right, top, bottom } = el.getBoundingClientRect();
  for (let a = el.parentElement; a; a = a.parentElement) {
    const root = a === document.documentElement;
    const style = getComputedStyle(a);
    if (!root && style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const box = root ? { left: 0, top: 0, right: innerWidth, bottom: innerHeight } : a.getBoundingClientRect();
    const where = root ? 'the window' : a.tagName.toLowerCase() + (a.classList[0] ? '.' + a.classList[0] : '');
    if (left < box.left - 1 || right > box.right + 1) {
      faults.push(`${nameOf(el)}: beside ${where}`);
      break;
    }
    if (top < box.top - 1 || bottom > box.bottom + 1) {
      if (root || !scrolls(style.overflowY)) {
        faults.push(`${nameOf(el)}: out of ${where}`);
        break;
      }
      // Scrolled to, it shows where the scrolling box is.
      const height = Math.min(bottom - top, box.bottom - box.top);
      top = box.top;
      bottom = box.top + height;
    }
  }
}
return faults;
"""
PAGES = ["Library", "Browse", "Skins", "Studio", "Shots", "Music", "Friends", "Settings"]


def prepare():
    os.makedirs(os.path.join(data, "instances", "alpha"), exist_ok=True)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False}, f)
    with open(os.path.join(data, "instances", "alpha", "corvanel.json"), "w") as f:
        json.dump({"id": "alpha", "name": "Alpha", "minecraft": "1.21.11", "fabric_loader": "0.19.5",
                   "preset": "blank", "created_ms": 1000}, f)


def open_page(w, label):
    # Pressed from the page: a driver's click would scroll the window's own box to it.
    w.page(f"[...document.querySelectorAll('nav[aria-label=\"Main\"] button')]"
           f".find((b) => b.innerText.trim() === {json.dumps(label)}).click(); return null;")
    w.wait_for(f"document.querySelector('nav [aria-current=\"page\"]')?.innerText.trim() === {json.dumps(label)}"
               " && document.querySelector('main h1')")


def flow(w):
    size = w.page("return [innerWidth, innerHeight];").get("v")
    # The window is 1280 by 800; twice the text makes its page 640 by 400.
    check("the page takes the doubled text as a 640 by 400 view", size == [640, 400], size)
    w.wait_for("document.querySelector('[aria-label^=\"Open Alpha\"]')")
    rail = w.page("const l = document.querySelector('nav[aria-label=\"Main\"] ul');"
                  " return [l.scrollHeight > l.clientHeight, getComputedStyle(l).overflowY];").get("v")
    check("the rail's pages scroll when they outgrow the window", rail == [True, "auto"], rail)
    found = {}
    for label in PAGES:
        open_page(w, label)
        found[label] = w.page(UNREACHABLE).get("v")
    open_page(w, "Library")
    w.wait_for("document.querySelector('main [aria-label^=\"Open Alpha\"]')")
    w.page("document.querySelector('main [aria-label^=\"Open Alpha\"]').click(); return null;")
    w.wait_for("document.querySelector('main h1')?.textContent.includes('Alpha')")
    found["Alpha's page"] = w.page(UNREACHABLE).get("v")
    w.page("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true })); return null;")
    w.wait_for("document.querySelector('dialog[open] h2')?.textContent === 'New instance'")
    found["New instance"] = w.page(UNREACHABLE).get("v")
    faults = {where: got for where, got in found.items() if got != []}
    check("every control of every page and of New instance can be reached", faults == {}, faults)


# With the services on loopback, the pages list what they fetch (Browse's and Studio's results).
services, extra = game_services(binary, work)
try:
    prepare()
    run_flow("text at 200 %", flow, lambda: Window(binary, data, env={**extra, "GDK_DPI_SCALE": "2"},
                                                   log_path=os.path.join(work, "driver.log")))
finally:
    if services:
        services.kill()
        services.wait()
