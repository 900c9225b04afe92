#!/usr/bin/env python3
"""Failures on the main paths in the real window, against loopback services that fail
the way the real ones do, each read in the player's words with its way out: Play
signed out offers Sign in, a browser that never comes back can be cancelled, a card
without game files offers Repair, Modrinth refusing connections, rate limiting (429
with Retry-After) and failing (500) while Optimized is created, Fabric's meta
answering 400 for a version it does not know, the Studio's pack list while Modrinth
fails, and a full drive.
    python3 flows/failures.py <program> <work-dir>"""
import json
import os
import socket
import subprocess
import sys
import threading
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from wd import Window, check, game_services, run_flow, wait_until

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
terms = "2026-10-25/2026-10-25"
sign_in_text = "Sign in with a Microsoft account (Settings → Accounts) to play."
# What the player reads must hold none of this: an address, a port, a status code.
raw_words = ("://", "HTTP status", "127.0.0.1", " port ")


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(value, f)


class Faults:
    """How the stand-ins answer now; the flow changes it between steps."""
    modrinth = "ok"  # ok, 429, 500
    fabric = "ok"  # ok, 400


class Services(BaseHTTPRequestHandler):
    """/modrinth/… and /fabric/…: the fault of the moment, else the loopback game
    services' own answer."""
    origins = {}

    def log_message(self, *_):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        service, _, rest = self.path.lstrip("/").partition("/")
        if service == "modrinth" and Faults.modrinth == "429":
            body = json.dumps({"error": "ratelimited", "description": "You are being rate-limited. Please wait 30000 "
                               "milliseconds. 0/300 remaining."}).encode()
            return self.answer(429, body, [("Content-Type", "application/json"), ("Retry-After", "30"),
                                           ("X-Ratelimit-Limit", "300"), ("X-Ratelimit-Remaining", "0"),
                                           ("X-Ratelimit-Reset", "30")])
        if service == "modrinth" and Faults.modrinth == "500":
            return self.answer(500, b"", [("Content-Type", "text/plain")])
        if service == "fabric" and Faults.fabric == "400" and rest.startswith("versions/loader/"):
            version = rest.split("/")[2]
            return self.answer(400, f"no mappings version found for {version}".encode(),
                               [("Content-Type", "text/plain; charset=utf-8")])
        origin = self.origins.get(service)
        if origin is None:
            return self.answer(404, b"", [])
        length = int(self.headers.get("Content-Length") or 0)
        request = urllib.request.Request(origin + "/" + rest, method=self.command,
                                         data=self.rfile.read(length) if length else None,
                                         headers={"Content-Type": self.headers.get("Content-Type", "application/json")})
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                self.answer(reply.status, reply.read(), [("Content-Type", reply.headers.get("Content-Type", ""))])
        except urllib.error.HTTPError as error:
            self.answer(error.code, error.read(), [("Content-Type", error.headers.get("Content-Type", ""))])

    do_GET = do_POST = handle_any


class Switchable:
    """A server on one port that can stop listening (connections refused) and start again.
    The first start binds a port of the system's choosing; while stopped, the port stays
    bound without listening, so connections are refused and no other bind is given it."""

    def __init__(self):
        self.port = 0
        self.server = None
        self.holder = None

    def start(self):
        if self.holder:
            self.holder.close()
            self.holder = None
        ThreadingHTTPServer.allow_reuse_address = True
        self.server = ThreadingHTTPServer(("127.0.0.1", self.port), Services)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None
            self.holder = socket.socket()
            self.holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.holder.bind(("127.0.0.1", self.port))

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"


def prepare(minecraft):
    write_json(f"{data}/settings.json", {"accepted_terms": terms, "instant_play_checked": True, "check_updates": False})
    for id_, name, installed in (("alpha", "Alpha", True), ("stuck", "Stuck", False)):
        write_json(f"{data}/instances/{id_}/corvanel.json",
                   {"id": id_, "name": name, "minecraft": minecraft, "fabric_loader": "0.16.10", "preset": "blank",
                    "created_ms": 1000 if installed else 2000, "corvanel_client": False})
        if installed:
            write_json(f"{data}/instances/{id_}/instance.json", {})
    # A browser that takes the sign-in address and never comes back.
    apps = os.path.join(work, "xdg-data", "applications")
    os.makedirs(apps, exist_ok=True)
    script = os.path.join(work, "browser.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\necho \"$1\" >> {work}/browser-opened\n")
    os.chmod(script, 0o755)
    with open(os.path.join(apps, "never-back.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Never back\nExec={script} %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    os.makedirs(os.path.join(work, "xdg-config"), exist_ok=True)
    with open(os.path.join(work, "xdg-config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=never-back.desktop\n"
                "x-scheme-handler/http=never-back.desktop\n")


def shown(w, script, tries=300):
    return w.wait_page(f"return ({script}) ?? null;", True, tries=tries)


def text_of(w, css):
    return w.page(f"return [...document.querySelectorAll({json.dumps(css)})].map((e) => e.innerText).join(' | ');").get("v") or ""


def readable(text):
    return not any(word in text for word in raw_words)


def task_card(label):
    return (f"[...document.querySelectorAll('section[aria-label=Tasks] article')]"
            f".find((a) => a.innerText.includes({json.dumps(label)}))")


def press_in(w, container_script, button):
    """Presses the button named `button` (its text or its label) inside the container."""
    pressed = w.page(f"const c = {container_script}; const b = [...c.querySelectorAll('button')]"
                     f".find((b) => (b.getAttribute('aria-label') ?? b.innerText.trim()) === {json.dumps(button)});"
                     " b.click(); return true;")
    if pressed.get("v") is not True:
        raise RuntimeError(f"no button {button}: {pressed.get('e')}")


def cards(w):
    shown(w, "!!document.querySelector('[aria-label^=\"Open Stuck\"]')")
    stuck = text_of(w, "article:has([aria-label^='Open Stuck'])")
    alpha = text_of(w, "article:has([aria-label^='Open Alpha'])")
    check("a card without game files offers Repair and never says Ready",
          "Game files missing" in stuck and "Repair" in stuck and "Ready" not in stuck and "Ready" in alpha,
          f"Stuck {stuck!r}, Alpha {alpha!r}")


def signed_out_play(w):
    press_in(w, "document.querySelector(\"article:has([aria-label^='Open Alpha'])\")", "Play")
    bar = "document.querySelector('section[aria-label=\"Game status\"]')"
    said = shown(w, f"{bar}?.innerText.includes({json.dumps(sign_in_text)}) && {bar}.innerText.includes('Sign in')")
    check("Play while signed out says so and offers Sign in", said is True, text_of(w, "section[aria-label='Game status']"))

    press_in(w, bar, "Sign in")
    waiting = shown(w, f"{task_card('Signing in with Microsoft')}?.innerText.includes('Cancel')")
    opened = wait_until(lambda: os.path.exists(f"{work}/browser-opened"), tries=300)
    check("the sign-in waits for the browser with a Cancel beside it", waiting is True and bool(opened),
          f"card {text_of(w, 'section[aria-label=Tasks]')!r}, browser opened {bool(opened)}")
    press_in(w, task_card("Signing in with Microsoft"), "Cancel")
    gone = shown(w, f"!{task_card('Signing in with Microsoft')}", tries=300)
    check("Cancel ends a sign-in whose browser never comes back", gone is True, text_of(w, "section[aria-label=Tasks]"))


def browse(w, modrinth):
    modrinth.stop()
    w.click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Browse']")
    alert = "[...document.querySelectorAll('[role=alert]')].find((a) => a.innerText.includes('Modrinth'))"
    said = shown(w, f"{alert}?.innerText.includes(\"Modrinth couldn't be reached. Check your connection, then try again.\")")
    words = text_of(w, "main [role=alert]")
    check("Browse with Modrinth refusing connections says so in plain words, with Retry",
          said is True and readable(words) and "Retry" in words, words)

    modrinth.start()
    Faults.modrinth = "429"
    press_in(w, alert, "Retry")
    said = shown(w, f"{alert}?.innerText.includes('Modrinth is asking Corvanel to slow down. Try again in 30 seconds.')")
    words = text_of(w, "main [role=alert]")
    check("Modrinth's rate limit reads as a wait of its own length", said is True and readable(words), words)


def create(w, preset_title):
    w.page("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true }));")
    shown(w, "[...document.querySelectorAll('dialog[open] button')].some((b) => b.innerText.startsWith('Create'))")
    w.page("[...document.querySelectorAll('dialog[open] button')].find((b) => b.innerText.startsWith('Create')).click();")
    shown(w, f"[...document.querySelectorAll('dialog[open] [role=radio]')].some((b) => b.innerText.includes({json.dumps(preset_title)}))")
    w.page(f"[...document.querySelectorAll('dialog[open] [role=radio]')].find((b) => b.innerText.includes({json.dumps(preset_title)})).click();")
    name = w.page("return document.querySelector('dialog[open] input[type=text], dialog[open] input:not([type])').value;").get("v")
    w.page("[...document.querySelectorAll('dialog[open] button')].find((b) => b.innerText.trim() === 'Create instance').click();")
    return name


def failed_card(w, label, words):
    said = shown(w, f"{task_card(label)}?.innerText.includes({json.dumps(words)})", tries=1200)
    return said is True, w.page(f"return {task_card(label)}?.innerText ?? '';").get("v") or ""


def optimized_while_modrinth_fails(w):
    Faults.modrinth = "500"
    name = create(w, "Optimized")
    ok, words = failed_card(w, "Creating " + name, "is having trouble right now (the problem is on its side).")
    listed = [c.get("name") for c in (w.invoke("list_instances").get("v") or [])]
    check("Optimized while Modrinth answers 500 fails with its cause and Retry, never as 'no build', and leaves no instance",
          ok and readable(words) and "Retry" in words and "No build for this version" not in words and name not in listed,
          f"card {words!r}, listed {listed}")
    press_in(w, task_card("Creating " + name), "Dismiss")
    shown(w, f"!{task_card('Creating ' + name)}")
    Faults.modrinth = "ok"


def fabric_refuses(w, minecraft):
    Faults.fabric = "400"
    name = create(w, "Blank")
    ok, words = failed_card(w, "Creating " + name, f"no stable Fabric loader for Minecraft {minecraft}")
    check("Fabric's 400 for a version it does not know reads as no stable Fabric loader", ok and readable(words), words)
    press_in(w, task_card("Creating " + name), "Dismiss")
    shown(w, f"!{task_card('Creating ' + name)}")
    Faults.fabric = "ok"


def studio_while_modrinth_fails(w):
    Faults.modrinth = "500"
    w.click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Studio']")
    alert = "document.querySelector('section.page > [role=alert]')"
    said = shown(w, f"{alert}?.innerText.includes('Modrinth is having trouble right now (the problem is on its side).')")
    words = text_of(w, "section.page > [role=alert]")
    check("the Studio's packs while Modrinth answers 500 say so in plain words, with Retry",
          said is True and readable(words) and "Retry" in words, words)

    Faults.modrinth = "ok"
    press_in(w, alert, "Retry")
    gone = shown(w, f"!{alert}")
    check("Retry asks Modrinth again and the failure gives way", gone is True, text_of(w, "section.page > [role=alert]"))
    w.click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")


def full_drive(w):
    # The drive that holds the game's libraries is full to the last byte.
    libraries = os.path.join(data, "libraries")
    os.makedirs(libraries, exist_ok=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", libraries]).returncode == 0
    if not mounted:
        check("a full drive says so and names the way out", False, "a tmpfs cannot be mounted here")
        return
    try:
        subprocess.run(["dd", "if=/dev/zero", f"of={libraries}/filler", "bs=4k"], capture_output=True)
        name = create(w, "Blank")
        ok, words = failed_card(w, "Creating " + name,
                                "The drive is full. Free some space on the drive that holds the data folder, then try again.")
        check("a full drive says so and names the way out", ok and readable(words), words)
    finally:
        subprocess.run(["umount", "-l", libraries])


def flow(w, modrinth, minecraft):
    cards(w)
    signed_out_play(w)
    browse(w, modrinth)
    w.click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")
    optimized_while_modrinth_fails(w)
    fabric_refuses(w, minecraft)
    studio_while_modrinth_fails(w)
    full_drive(w)


services, extra = game_services(binary, work)
modrinth = Switchable()
fabric = Switchable()
try:
    minecraft = extra.get("CORVANEL_TEST_MINECRAFT") or os.environ["CORVANEL_TEST_MINECRAFT"]
    with open(extra.get("CORVANEL_TEST_ENDPOINTS") or os.environ["CORVANEL_TEST_ENDPOINTS"]) as f:
        endpoints = json.load(f)
    Services.origins = {"modrinth": endpoints["modrinth_api"], "fabric": endpoints["fabric_meta"]}
    modrinth.start()
    fabric.start()
    endpoints["modrinth_api"] = modrinth.url("/modrinth")
    endpoints["fabric_meta"] = fabric.url("/fabric")
    overrides = os.path.join(work, "failing-endpoints.json")
    write_json(overrides, endpoints)
    prepare(minecraft)
    env = dict(extra, CORVANEL_TEST_ENDPOINTS=overrides, XDG_DATA_HOME=os.path.join(work, "xdg-data"),
               XDG_CONFIG_HOME=os.path.join(work, "xdg-config"))
    run_flow("failures", lambda w: flow(w, modrinth, minecraft),
             lambda: Window(binary, data, env=env, log_path=os.path.join(work, "driver.log")))
finally:
    modrinth.stop()
    fabric.stop()
    if services:
        services.kill()
        services.wait()
