#!/usr/bin/env python3
"""The Friends screen in the real window against the real back end, with the
online service, Mojang's session server and Modrinth faked here on loopback
HTTPS: a friend request goes out with the typed name, a generated instance is
shared as a modpack (its mod that Modrinth lacks is left out), and "Add" on a
shared pack puts the pack into the instance's resourcepacks folder.
    python3 flows/friends.py <program> <work-dir>"""
import base64
import hashlib
import http.server
import io
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import zipfile

from wd import Window, check, run_flow, wait_until

binary, work = sys.argv[1], sys.argv[2]
data = f"{work}/data"
services = os.path.join(os.path.dirname(os.path.dirname(binary)), "tests", "corvanel_fake_game_services")

# The account the fake game services seal into the store, and its online token.
player_uuid = "6a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"
token = "friends-flow-token"
birch = "b1c2d3e4f5a647b8a9b0c1d2e3f4a5b6"


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, text in entries.items():
            archive.writestr(name, text)
    return out.getvalue()


local_mod = zip_bytes({"fabric.mod.json": json.dumps({"schemaVersion": 1, "id": "localmod", "version": "1.0",
                                                      "name": "Local Mod"})})
glass_pack = zip_bytes({"pack.mcmeta": '{"pack": {"pack_format": 46, "description": "Glass"}}'})
shared_pack = zip_bytes({"pack.mcmeta": '{"pack": {"pack_format": 46, "description": "Shared"}}'})


def make_certificates(folder):
    """A CA and a loopback server certificate it signed; the program trusts the CA."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca, key, csr, cert = (f"{folder}/{name}" for name in ("ca.key", "ca.pem", "server.key", "server.csr",
                                                                 "server.pem"))
    quiet = {"check": True, "capture_output": True, "timeout": 60}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", "/CN=Friends flow CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                    "/CN=127.0.0.1"], **quiet)
    with open(f"{folder}/ext.cnf", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out",
                    cert, "-days", "2", "-extfile", f"{folder}/ext.cnf"], **quiet)
    return ca, cert, key


class Fake:
    """What the services were sent, and the state the online service keeps."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []  # (method, path, body) of the online service
        self.now = int(time.time())
        self.outgoing = []
        self.base = None

    def version(self, version_id, project, name, body):
        return {"id": version_id, "project_id": project, "version_number": "1.0", "version_type": "release",
                "date_published": "2026-01-01T00:00:00Z", "dependencies": [], "game_versions": ["1.21.11"],
                "loaders": ["minecraft"],
                "files": [{"url": f"{self.base}/files/{name}", "filename": name, "primary": True, "size": len(body),
                           "hashes": {"sha1": hashlib.sha1(body).hexdigest(),
                                      "sha512": hashlib.sha512(body).hexdigest()}}]}

    def answer(self, method, path, body):
        """(status, JSON value or bytes) for one request."""
        if path.startswith("/files/shared-glass.zip"):
            return 200, shared_pack
        if path.startswith("/session/minecraft/profile/"):
            textures = {"textures": {"SKIN": {"url": "http://textures.minecraft.net/texture/f1e2d3"}}}
            value = base64.b64encode(json.dumps(textures).encode()).decode()
            return 200, {"id": path.rsplit("/", 1)[-1], "name": "x", "properties": [{"name": "textures",
                                                                                    "value": value}]}
        if path == "/modrinth/version_files" and method == "POST":
            wanted = json.loads(body or b"{}").get("hashes", [])
            known = {hashlib.sha1(glass_pack).hexdigest(): self.version("GlassV01", "glasspk", "Glass.zip",
                                                                          glass_pack)}
            return 200, {sha: known[sha] for sha in wanted if sha in known}
        if path == "/modrinth/version/SharedV1":
            return 200, self.version("SharedV1", "sharedpk", "shared-glass.zip", shared_pack)
        if path.startswith("/modrinth/projects"):
            return 200, []
        if path.startswith("/online/"):
            return self.online(method, path[len("/online"):], body)
        return 404, {"error": "not here"}

    def online(self, method, path, body):
        with self.lock:
            self.requests.append((method, path, json.loads(body) if body else None))
            if path == "/v1/friends" and method == "GET":
                return 200, {"friends": [{"uuid": birch, "name": "Birch", "online": True, "lastSeen": self.now,
                                          "since": self.now}], "incoming": [], "outgoing": list(self.outgoing)}
            if path == "/v1/shares" and method == "GET":
                return 200, {"shares": [{"id": "sh-1", "from": birch, "fromName": "Birch", "kind": "pack",
                                         "title": "Shared Glass", "payload": {"project": "sharedpk",
                                                                              "version": "SharedV1"},
                                         "created": self.now - 7200}]}
            if path == "/v1/friends/request" and method == "POST":
                name = json.loads(body)["name"]
                self.outgoing.append({"uuid": "c0ffee00c0ffee00c0ffee00c0ffee00", "name": name, "created": self.now})
                return 200, {"status": "sent", "name": name}
            if path == "/v1/shares" and method == "POST":
                return 200, {"id": "sh-2"}
        return 404, {"error": "No such thing here."}

    def sent(self, method, path):
        with self.lock:
            return [body for (m, p, body) in self.requests if m == method and p == path]


def start_services(fake, cert, key):
    class Handler(http.server.BaseHTTPRequestHandler):
        def handle_one(self, method):
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
            if self.path.startswith("/online/") and self.headers.get("Authorization") != "Bearer " + token:
                status, value = 401, {"error": "Who are you?"}
            else:
                status, value = fake.answer(method, self.path, body)
            payload = value if isinstance(value, bytes) else json.dumps(value).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream" if isinstance(value, bytes)
                             else "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

        def do_GET(self):
            self.handle_one("GET")

        def do_POST(self):
            self.handle_one("POST")

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    fake.base = f"https://127.0.0.1:{server.server_address[1]}"
    return server


def write_instance():
    """The generated instance: a mod Modrinth lacks, a pack it knows, and the online
    token the in-game client would have written."""
    folder = f"{data}/instances/gen"
    for sub in ("mods", "resourcepacks", "config/corvanel"):
        os.makedirs(f"{folder}/{sub}", exist_ok=True)
    with open(f"{folder}/corvanel.json", "w") as f:
        json.dump({"id": "gen", "name": "Generated", "minecraft": "1.21.11", "fabric_loader": "0.19.5",
                   "preset": "blank", "created_ms": 1000}, f)
    with open(f"{folder}/mods/localmod.jar", "wb") as f:
        f.write(local_mod)
    with open(f"{folder}/resourcepacks/Glass.zip", "wb") as f:
        f.write(glass_pack)
    with open(f"{folder}/config/corvanel/online.json", "w") as f:
        json.dump({player_uuid: {"token": token, "expires": int(time.time() * 1000) + 86_400_000}}, f)
    return folder


def button(text):
    return f"//main//button[normalize-space()={json.dumps(text)}]"


def status_text(w):
    return w.page("return document.querySelector('section.page > [role=status]')?.textContent ?? null;").get("v")


def friends_flow(fake, instance):
    def flow(w):
        # A fresh data folder: the terms gate comes first.
        gate = "return document.querySelector('dialog[open] h2')?.textContent ?? null;"
        if w.wait_page(gate, "Before you start") == "Before you start":
            w.click("dialog[open] footer .btn.primary")
            w.wait_page(gate, None)
        w.click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Friends']")
        shown = w.wait_page("return document.querySelector('main')?.innerText.includes('Birch') ?? false;", True)
        check("the friends of the online service are listed", shown is True, w.text())
        got = w.invoke("friends_get").get("v") or {}
        skins = [friend.get("skin") for friend in got.get("friends", [])]
        check("a friend's face comes from the session server's skin, over https",
              skins == ["https://textures.minecraft.net/texture/f1e2d3"], got)

        w.type_into("input[aria-label=\"Friend's Minecraft name\"]", "Cedar_77")
        w.click_xpath(button("Add friend"))
        said = wait_until(lambda: status_text(w) == "Request sent to Cedar_77.", tries=100)
        check("adding a friend sends the typed name", said and fake.sent("POST", "/v1/friends/request") ==
              [{"name": "Cedar_77"}], [status_text(w), fake.sent("POST", "/v1/friends/request")])
        listed = w.wait_page("return document.querySelector('section[aria-label=\"Sent requests\"]')?.innerText"
                             ".includes('Cedar_77') ?? false;", True)
        check("the re-read lists the sent request", listed is True, w.text())

        w.click_xpath(button("Share"))
        w.wait_page("return !!document.querySelector('main select option[value=\"pack:Glass.zip\"]');", True)
        w.click_xpath(button("Send to Birch"))
        want = "Shared with Birch. Not on Modrinth, left out: Local Mod."
        said = wait_until(lambda: status_text(w) == want, tries=150)
        sent = fake.sent("POST", "/v1/shares")
        payload = sent[0].get("payload", {}) if sent else {}
        check("sharing the instance names what Modrinth lacks", said, status_text(w))
        check("the share carries the Modrinth pack and leaves the local mod out",
              len(sent) == 1 and sent[0].get("to") == birch and sent[0].get("kind") == "modpack" and
              payload.get("mods") == [] and payload.get("packs") == [{"project": "glasspk", "version": "GlassV01"}],
              sent)

        w.click_xpath(button("Add"))
        said = wait_until(lambda: status_text(w) == "Adding Shared Glass…", tries=100)
        check("Add on a shared pack starts its install", said, status_text(w))
        target = f"{instance}/resourcepacks/shared-glass.zip"
        landed = wait_until(lambda: os.path.exists(target) and open(target, "rb").read() == shared_pack, tries=200)
        check("the shared pack lands in the instance's resourcepacks folder", landed,
              sorted(os.listdir(f"{instance}/resourcepacks")))
    return flow


def main():
    os.makedirs(data, exist_ok=True)
    instance = write_instance()
    subprocess.run([services, "--account", data], check=True, timeout=30)
    ca, cert, key = make_certificates(f"{work}/tls")
    fake = Fake()
    server = start_services(fake, cert, key)
    endpoints = f"{work}/endpoints.json"
    with open(endpoints, "w") as f:
        json.dump({"online_base": fake.base + "/online", "modrinth_api": fake.base + "/modrinth",
                   "session_server": fake.base}, f)
    env = {"CORVANEL_TEST_ENDPOINTS": endpoints, "CORVANEL_TEST_CA_FILE": ca, "CORVANEL_ONLINE": None}
    try:
        run_flow("the Friends flow", friends_flow(fake, instance),
                 lambda: Window(binary, data, env=env, log_path=f"{work}/friends-driver.log"))
    finally:
        server.shutdown()


main()
