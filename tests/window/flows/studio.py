#!/usr/bin/env python3
"""The Studio in the real window on the real back end: a generated game jar, an own
look and a swatch stored in studio.json, a pack in the PC's Downloads that lacks the
Totem, a pack from Modrinth (faked on loopback HTTPS) for the End crystal, and "Put in
game" building "Corvanel Styles.zip" into an instance."""
import hashlib
import http.server
import io
import json
import os
import ssl
import struct
import subprocess
import sys
import threading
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


def crystal_pack(rgba):
    body = io.BytesIO()
    with zipfile.ZipFile(body, "w") as pack:
        pack.writestr("pack.mcmeta", '{"pack": {"pack_format": 34, "description": "crystal"}}')
        pack.writestr(crystal, png(64, 32, rgba))
    return body.getvalue()


os.makedirs(os.path.join(home, "Downloads"))
with open(os.path.join(home, "Downloads", "Red Crystal.zip"), "wb") as pack:
    pack.write(crystal_pack((220, 40, 40, 255)))

# Modrinth on loopback HTTPS: one resource pack, found by any search.
green = crystal_pack((40, 200, 90, 255))
downloads = []


class FakeModrinth(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        base = f"https://127.0.0.1:{self.server.server_port}"
        if path == "/modrinth/search":
            hit = {"project_id": "greenpk1", "slug": "green-crystal", "title": "Green Crystal", "description": "",
                   "icon_url": None, "downloads": 4200, "author": "tester", "categories": [],
                   "project_type": "resourcepack", "date_modified": "2026-01-01T00:00:00Z"}
            self.reply(json.dumps({"hits": [hit], "offset": 0, "limit": 20, "total_hits": 1}).encode())
        elif path == "/modrinth/project/greenpk1/version":
            file = {"url": base + "/cdn/data/greenpk1/green-crystal.zip", "filename": "green-crystal.zip",
                    "primary": True, "size": len(green), "hashes": {"sha1": hashlib.sha1(green).hexdigest()}}
            version = {"id": "greenv1", "project_id": "greenpk1", "version_number": "1.0", "version_type": "release",
                       "files": [file], "dependencies": [], "game_versions": ["1.21.4"], "loaders": ["minecraft"]}
            self.reply(json.dumps([version]).encode())
        elif path == "/cdn/data/greenpk1/green-crystal.zip":
            downloads.append(path)
            self.reply(green, "application/zip")
        else:
            self.send_error(404)

    def reply(self, body, kind="application/json"):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert], check=True,
               capture_output=True)
modrinth = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeModrinth)
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(cert, key)
modrinth.socket = tls.wrap_socket(modrinth.socket, server_side=True)
threading.Thread(target=modrinth.serve_forever, daemon=True).start()
endpoints = os.path.join(work, "endpoints.json")
with open(endpoints, "w") as overrides:
    base = f"https://127.0.0.1:{modrinth.server_port}"
    json.dump({"modrinth_api": base + "/modrinth", "modrinth_cdn_prefix": base + "/cdn/"}, overrides)


def first_pixel(picture):
    """The colour of a PNG's top-left pixel: the first row's first pixel is stored as is
    under every filter."""
    at, kind, data = 8, None, b""
    while at < len(picture):
        length = struct.unpack(">I", picture[at:at + 4])[0]
        name, body = picture[at + 4:at + 8], picture[at + 8:at + 8 + length]
        if name == b"IHDR":
            kind = body[9]
        elif name == b"IDAT":
            data += body
        at += 12 + length
    rgb = zlib.decompress(data)[1:4]
    return tuple(rgb) if kind in (2, 6) else None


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
    window.click_xpath("//section[@aria-label='Totem style']//button[.//span[text()='Red Crystal']]")
    nothing = "Red Crystal has nothing for Totem; it has End crystal."
    check("studio: a pack without the slot names what it has",
          wait_until(lambda: shown(window, "document.querySelector('[role=status]')?.textContent ?? ''") == nothing),
          shown(window, "document.querySelector('[role=status]')?.textContent"))

    window.click_xpath(slot_button("End crystal"))
    window.click("section[aria-label='End crystal style'] button[title='Use Green Crystal for End crystal']")
    picked = wait_until(lambda: (studio_choices() or {}).get("crystal", {}).get("kind") == "pack" and studio_choices())
    check("studio: the Modrinth pack is fetched and chosen for the End crystal",
          picked and picked["crystal"] == {"kind": "pack", "project": "greenpk1", "title": "Green Crystal",
                                           "file": hashlib.sha1(green).hexdigest()} and len(downloads) == 1,
          [studio_choices(), downloads, shown(window, "document.querySelector('[role=alert]')?.textContent")])

    window.click_xpath("//button[normalize-space()='Put in game']")
    done = "Corvanel Styles is on in PvP. It loads when the game starts."
    check("studio: Put in game reports the pack on",
          wait_until(lambda: shown(window, "document.querySelector('[role=status]')?.textContent ?? ''") == done),
          shown(window, "[document.querySelector('[role=status]')?.textContent, document.querySelector('[role=alert]')?.textContent]"))
    styles = os.path.join(instance, "resourcepacks", "Corvanel Styles.zip")
    names = zipfile.ZipFile(styles).namelist() if os.path.exists(styles) else []
    colour = first_pixel(zipfile.ZipFile(styles).read(crystal)) if crystal in names else None
    check("studio: Corvanel Styles.zip holds the Modrinth pack's crystal", colour == (40, 200, 90), [names, colour])
    with open(os.path.join(instance, "options.txt")) as options:
        line = next((l for l in options.read().splitlines() if l.startswith("resourcePacks:")), "")
    packs = json.loads(line.split(":", 1)[1]) if line else []
    check("studio: the pack is last in options.txt's resourcePacks",
          packs[-1:] == ["file/Corvanel Styles.zip"] and "file/Other.zip" in packs, line)


run_flow("the Studio flow", flow, lambda: Window(binary, data, env={
    "HOME": home, "CORVANEL_TEST_ENDPOINTS": endpoints, "CORVANEL_TEST_CA_FILE": cert}))
modrinth.shutdown()
