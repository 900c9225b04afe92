#!/usr/bin/env python3
"""Addresses below the app origin's root: the shell answers a path it does not know
with the index page, and the interface starts there as it does at "/".
    python3 flows/addresses.py <program> <work-dir>"""
import json
import os
import sys

from wd import Window, check, run_flow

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


def flow(window):
    for path in ("/instances/alpha", "/a/b/c/"):
        window.call("POST", f"/session/{window.session}/url", {"url": "corvanel://localhost" + path})
        shown = window.wait_page(started, [path, True, True, True], tries=150)
        check(f"the interface starts at the nested address {path}", shown == [path, True, True, True], shown)


run_flow("nested addresses", flow, lambda: Window(binary, data, log_path=os.path.join(work, "driver.log")))
