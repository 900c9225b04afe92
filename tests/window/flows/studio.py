#!/usr/bin/env python3
"""The Studio in the real window on the real back end: a generated game jar, an own
look and a swatch stored in studio.json, a pack from the PC's Downloads for the End
crystal, and "Put in game" building "Corvanel Styles.zip" into an instance."""
import json
import os
import struct
import sys
import zipfile
import zlib

from wd import Window, check, run_flow, wait_until

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
home = os.path.join(work, "home")
instance = os.path.join(data, "instances", "pvp")


def png(width, height, rgba):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


crystal = "assets/minecraft/textures/entity/end_crystal/end_crystal.png"
game_textures = {
    crystal: png(64, 32, (150, 90, 240, 255)),
    "assets/minecraft/textures/entity/end_crystal/end_crystal_beam.png": png(16, 16, (200, 200, 255, 255)),
    "assets/minecraft/textures/item/totem_of_undying.png": png(16, 16, (230, 200, 60, 255)),
    "assets/minecraft/textures/block/obsidian.png": png(16, 16, (30, 20, 50, 255)),
}

os.makedirs(os.path.join(data, "versions", "1.21.4"))
with open(os.path.join(data, "settings.json"), "w") as settings:
    json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False}, settings)
with zipfile.ZipFile(os.path.join(data, "versions", "1.21.4", "1.21.4.jar"), "w") as jar:
    for name, body in game_textures.items():
        jar.writestr(name, body)
os.makedirs(instance)
with open(os.path.join(instance, "corvanel.json"), "w") as meta:
    json.dump({"id": "pvp", "name": "PvP", "minecraft": "1.21.4", "fabric_loader": "0.19.5", "preset": "blank",
               "created_ms": 1000}, meta)
with open(os.path.join(instance, "options.txt"), "w") as options:
    options.write('version:3953\nresourcePacks:["vanilla","file/Other.zip"]\n')
os.makedirs(os.path.join(home, "Downloads"))
with zipfile.ZipFile(os.path.join(home, "Downloads", "Red Crystal.zip"), "w") as pack:
    pack.writestr("pack.mcmeta", '{"pack": {"pack_format": 34, "description": "red"}}')
    pack.writestr(crystal, png(64, 32, (220, 40, 40, 255)))


def studio_choices():
    try:
        with open(os.path.join(data, "studio.json")) as stored:
            return json.load(stored)
    except (OSError, ValueError):
        return None


def shown(window, script):
    return window.page("return " + script + ";").get("v")


def slot_button(label):
    return f"//nav[@aria-label='Style slots']//button[.//span[@class and text()='{label}']]"


def flow(window):
    window.click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Studio']")
    first_preview = "document.querySelector('nav[aria-label=\"Style slots\"] button img')?.src.startsWith('data:image/png')"
    check("studio: the slots show previews from the game jar", wait_until(lambda: shown(window, first_preview), tries=100))

    window.click_xpath("//section[@aria-label='End crystal style']//button[normalize-space()='Clear glass']")
    window.click("section[aria-label='End crystal style'] button[aria-label='Colour #ff4d4d']")
    own = {"kind": "own", "look": "clear", "colour": "#ff4d4d"}
    stored = wait_until(lambda: studio_choices() == {"crystal": own} and studio_choices())
    check("studio: Clear glass and a swatch are stored in studio.json", stored, studio_choices())
    big = "document.querySelector('section[aria-label=\"End crystal style\"] img[alt=\"End crystal, Clear glass, colour\"]')?.src ?? ''"
    check("studio: the large preview shows the new look", wait_until(lambda: shown(window, big).startswith("data:image/png")))

    # The pack on the PC has only the crystal: for the totem it says so and changes nothing.
    window.click_xpath(slot_button("Totem"))
    local = "//section[@aria-label='Totem style']//button[.//span[text()='Red Crystal']]"
    window.click_xpath(local)
    nothing = "Red Crystal has nothing for Totem; it has End crystal."
    check("studio: a pack without the slot names what it has",
          wait_until(lambda: shown(window, "document.querySelector('[role=status]')?.textContent ?? ''") == nothing),
          shown(window, "document.querySelector('[role=status]')?.textContent"))
    window.click_xpath(slot_button("End crystal"))
    window.click_xpath(local.replace("Totem style", "End crystal style"))
    picked = wait_until(lambda: (studio_choices() or {}).get("crystal", {}).get("kind") == "pack" and studio_choices())
    check("studio: the pack is chosen for the End crystal",
          picked and picked["crystal"]["project"] == "local" and picked["crystal"]["title"] == "Red Crystal", studio_choices())

    window.click_xpath("//button[normalize-space()='Put in game']")
    done = "Corvanel Styles is on in PvP. It loads when the game starts."
    check("studio: Put in game reports the pack on",
          wait_until(lambda: shown(window, "document.querySelector('[role=status]')?.textContent ?? ''") == done),
          shown(window, "[document.querySelector('[role=status]')?.textContent, document.querySelector('[role=alert]')?.textContent]"))
    styles = os.path.join(instance, "resourcepacks", "Corvanel Styles.zip")
    names = zipfile.ZipFile(styles).namelist() if os.path.exists(styles) else []
    check("studio: Corvanel Styles.zip holds the crystal", crystal in names, names)
    with open(os.path.join(instance, "options.txt")) as options:
        line = next((l for l in options.read().splitlines() if l.startswith("resourcePacks:")), "")
    packs = json.loads(line.split(":", 1)[1]) if line else []
    check("studio: the pack is last in options.txt's resourcePacks",
          packs[-1:] == ["file/Corvanel Styles.zip"] and "file/Other.zip" in packs, line)


run_flow("the Studio flow", flow, lambda: Window(binary, data, env={"HOME": home}))
