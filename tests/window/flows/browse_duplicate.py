#!/usr/bin/env python3
"""Browse on the real back end with Modrinth on loopback: installing a mod whose id a
jar placed by hand in the mods folder already has is refused with the copy named, and
nothing stays; with that copy gone, the same Install adds the mod.
    python3 flows/browse_duplicate.py <program> <work-dir>"""
import io
import json
import os
import sys
import zipfile

from wd import Window, check, game_services, run_flow

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
instance = os.path.join(data, "instances", "alpha")
mods = os.path.join(instance, "mods")
refusal = ("Loop Mod is already in this instance's mods folder as loop-hand.jar. Nothing was added: remove that copy"
           " from the instance's Content tab first to install this one.")


def prepare(minecraft):
    os.makedirs(mods, exist_ok=True)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False}, f)
    with open(os.path.join(instance, "corvanel.json"), "w") as f:
        json.dump({"id": "alpha", "name": "Alpha", "minecraft": minecraft, "fabric_loader": "0.16.10",
                   "preset": "blank", "created_ms": 1000}, f)
    # The same mod id as the loopback's Loop Mod, under a name of the player's own.
    jar = io.BytesIO()
    with zipfile.ZipFile(jar, "w") as archive:
        archive.writestr("fabric.mod.json", json.dumps({"schemaVersion": 1, "id": "loopmod", "version": "0.9",
                                                        "name": "Loop Mod"}))
    with open(os.path.join(mods, "loop-hand.jar"), "wb") as f:
        f.write(jar.getvalue())


def recorded():
    with open(os.path.join(instance, "corvanel.json")) as f:
        return sorted(json.load(f).get("content", {}))


INSTALL = ("[...document.querySelectorAll('main .results li')].find((li) => li.innerText.includes('Loop Mod'))"
           "?.querySelector('button.primary')")


def flow(w):
    w.page("[...document.querySelectorAll('nav[aria-label=\"Main\"] button')]"
           ".find((b) => b.innerText.trim() === 'Browse').click(); return null;")
    w.wait_for(INSTALL + "?.textContent.trim() === 'Install'")
    w.page(f"{INSTALL}.click(); return null;")
    said = w.wait_page("return document.querySelector('main .browse [role=\"alert\"]')?.textContent ?? null;", refusal,
                       tries=600)
    check("installing a mod already placed by hand says so, and nothing stays",
          said == refusal and sorted(os.listdir(mods)) == ["loop-hand.jar"] and recorded() == [],
          f"said {said!r}, mods {sorted(os.listdir(mods))}, recorded {recorded()}")

    os.remove(os.path.join(mods, "loop-hand.jar"))
    w.wait_for(INSTALL + "?.textContent.trim() === 'Install'")
    w.page(f"{INSTALL}.click(); return null;")
    shown = w.wait_page("return [...document.querySelectorAll('main .results li')].find((li) =>"
                        " li.innerText.includes('Loop Mod'))?.querySelector('.badge.emerald')?.textContent.trim() ?? null;",
                        "Installed", tries=600)
    check("with that copy gone, the same Install adds the mod",
          shown == "Installed" and sorted(os.listdir(mods)) == ["loop-mod-1.0.0.jar"]
          and recorded() == ["mods/loop-mod-1.0.0.jar"],
          f"shown {shown!r}, mods {sorted(os.listdir(mods))}, recorded {recorded()}")


services, extra = game_services(binary, work)
try:
    prepare(extra.get("CORVANEL_TEST_MINECRAFT") or os.environ["CORVANEL_TEST_MINECRAFT"])
    run_flow("a duplicate from Browse", flow,
             lambda: Window(binary, data, env=extra, log_path=os.path.join(work, "driver.log")))
finally:
    if services:
        services.kill()
        services.wait()
