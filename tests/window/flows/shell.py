#!/usr/bin/env python3
"""The shell around the interface: an address below the app origin's root, which the
shell answers with the index page, starts the interface as "/" does; and a second
start of the program hands over to the running one, which brings its window back
from hidden, shown and focused.
    python3 flows/shell.py <program> <work-dir>"""
import json
import os
import subprocess
import sys

from wd import Window, check, run_flow, wait_until

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
os.makedirs(data, exist_ok=True)
with open(os.path.join(data, "settings.json"), "w") as settings:
    json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False},
              settings)

# The interface is up: its rail is drawn, from the script under "/assets/", and the
# shell's bridge is there.
started = ("return [location.pathname, !!document.querySelector('nav[aria-label=\"Main\"]'),"
           " new URL(document.querySelector('script[type=\"module\"]').src).pathname.startsWith('/assets/'),"
           " typeof window.__CORVANEL__ === 'object'];")


def nested_addresses(window):
    for path in ("/instances/alpha", "/a/b/c/"):
        window.call("POST", f"/session/{window.session}/url", {"url": "corvanel://localhost" + path})
        shown = window.wait_page(started, [path, True, True, True], tries=150)
        check(f"the interface starts at the nested address {path}", shown == [path, True, True, True], shown)


def window_state(window):
    """[shown, focused] as the shell's own window commands tell them."""
    return [window.invoke("plugin:window|is_visible").get("v"), window.invoke("plugin:window|is_focused").get("v")]


def hand_over(window):
    # Without a window manager the driver's minimize hides the window outright.
    window.call("POST", f"/session/{window.session}/window/minimize", {})
    hidden = wait_until(lambda: window_state(window)[0] is False, tries=100)
    second = subprocess.run([binary], env=dict(os.environ, CORVANEL_DATA=data), capture_output=True, timeout=30)
    back = wait_until(lambda: window_state(window) == [True, True], tries=100)
    check("a second start shows the hidden window again and focuses it",
          hidden is True and second.returncode == 0 and back is True,
          f"hidden {hidden}, second start {second.returncode}, now {window_state(window)}")


def flow(window):
    nested_addresses(window)
    hand_over(window)


run_flow("the shell", flow, lambda: Window(binary, data, log_path=os.path.join(work, "driver.log")))
