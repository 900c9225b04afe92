#!/usr/bin/env python3
"""An instance whose game files were never installed, on the real back end with the
game services on loopback: its page says what to do and offers Repair, Repair installs
the files and opens the way to the settings; then a new picture of the same type
replaces the instance's photo on the page at once.
    python3 flows/instance_repair.py <program> <work-dir>"""
import json
import os
import subprocess
import sys

from wd import Window, check, choose_in_gtk_dialog, game_services, run_flow

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
instance = os.path.join(data, "instances", "stuck")
advice = "Press Repair to install the game files this instance needs; worlds, mods and settings stay."


def prepare(minecraft):
    os.makedirs(instance, exist_ok=True)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False}, f)
    # Left by a create that stopped before installing: the record, no instance.json.
    with open(os.path.join(instance, "corvanel.json"), "w") as f:
        json.dump({"id": "stuck", "name": "Stuck", "minecraft": minecraft, "fabric_loader": "0.16.10",
                   "preset": "blank", "created_ms": 1000}, f)
    # Two pictures of one type and of different sizes, to tell on screen which one shows.
    for name, size, colour in (("first.png", "40x20", "#d4befa"), ("second.png", "24x24", "#46c784")):
        subprocess.run(["convert", "-size", size, f"xc:{colour}", os.path.join(work, name)], check=True, timeout=30)


def repair(w):
    w.wait_page("return !!document.querySelector('[aria-label^=\"Open Stuck\"]');", True, tries=200)
    w.click('[aria-label^="Open Stuck"]')
    offered = w.wait_page(f"return document.querySelector('main .stuck')?.innerText.includes({json.dumps(advice)}) ?? null;",
                          True, tries=200)
    said = w.page("return document.querySelector('main .stuck .load-error')?.textContent ?? null;").get("v") or ""
    gear = w.page("return document.querySelector('[aria-label=\"Instance settings\"]').disabled;").get("v")
    check("an instance without its game files offers Repair beside the error, the gear still off",
          offered is True and said.startswith("no instance.json in ") and gear is True,
          f"offered {offered}, error {said!r}, gear disabled {gear}")

    w.click_xpath("//main//div[contains(@class, 'stuck')]//button[normalize-space()='Repair']")
    opened = w.wait_page("const g = document.querySelector('[aria-label=\"Instance settings\"]');"
                         " return !!g && !g.disabled && !document.querySelector('main .stuck');", True, tries=1200)
    check("Repair installs the game files and the page opens its settings",
          opened is True and os.path.isfile(os.path.join(instance, "instance.json")),
          f"settings open {opened}, instance.json {os.path.isfile(os.path.join(instance, 'instance.json'))}")


def shown_width(w):
    return w.page("const i = document.querySelector('main header .cover img.picture');"
                  " return i && i.complete ? i.naturalWidth : null;").get("v")


def change_photo(w):
    w.click('[aria-label="Instance settings"]')
    w.wait_page("return !!document.querySelector('dialog.sheet[open]');", True)
    seen = []
    for name, width in (("first.png", 40), ("second.png", 24)):
        w.click_xpath("//dialog[@open]//button[normalize-space()='Choose' or normalize-space()='Change']")
        choose_in_gtk_dialog(os.path.join(work, name))
        seen.append(w.wait_page(f"const i = document.querySelector('main header .cover img.picture');"
                                f" return !!i && i.complete && i.naturalWidth === {width};", True, tries=300))
    icons = sorted(n for n in os.listdir(instance) if n.startswith("icon"))
    check("a new picture of the same type shows at once, and only its file stays",
          seen == [True, True] and len(icons) == 1, f"shown {seen}, now {shown_width(w)} px wide, files {icons}")


def flow(w):
    repair(w)
    change_photo(w)


services, extra = game_services(binary, work)
try:
    minecraft = extra.get("CORVANEL_TEST_MINECRAFT") or os.environ["CORVANEL_TEST_MINECRAFT"]
    prepare(minecraft)
    run_flow("the dead-end instance", flow, lambda: Window(binary, data, env=extra, log_path=os.path.join(work, "driver.log")))
finally:
    if services:
        services.kill()
        services.wait()
