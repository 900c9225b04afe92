"""The installed program, started as a player starts it, then updated from a signed
package of the next version served on loopback. pkexec is replaced by a recorder,
found first on the program's PATH: it keeps what it was handed and runs the real
dpkg on the throw-away root.
    python3 installed_check.py <root> <program> <app-id> <version> <next-deb> <update-key> <updatable> <work>
Prints one "ok <name>" or "FAIL <name>: <why>" line per check."""
import base64
import hashlib
import http.server
import json
import os
import signal
import ssl
import subprocess
import sys
import threading

from wd import Window, check, run_flow, running_copies, wait_until

root, program, app_id, version, next_deb, update_key, updatable, work = sys.argv[1:9]
updatable = updatable == "1"
data = os.path.join(work, "data")
feed_dir = os.path.join(work, "feed")
record = os.path.join(work, "pkexec-record")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def minisign_base64(key, path):
    signature = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", signature], check=True,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=60)
    with open(signature, "rb") as f:
        return base64.b64encode(f.read()).decode()


def https_feed():
    """An HTTPS server on 127.0.0.1 serving feed_dir, with a certificate of its own
    that the program trusts under automation."""
    cert, key = os.path.join(work, "feed-cert.pem"), os.path.join(work, "feed-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True, timeout=60)

    class Files(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=feed_dir, **kwargs)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Files)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, cert, f"https://127.0.0.1:{server.server_address[1]}"


def write_feed(base, signature, sha=None, served=None):
    """The channel's feed, offering `served` (the next package, unless told) under
    the next package's name."""
    name = os.path.basename(next_deb)
    target = os.path.join(feed_dir, name)
    if os.path.lexists(target):
        os.remove(target)
    os.symlink(served or next_deb, target)
    entry = {"url": f"{base}/{name}", "signature": signature}
    if sha:
        entry["sha256"] = sha
    os.makedirs(os.path.join(feed_dir, "stable"), exist_ok=True)
    with open(os.path.join(feed_dir, "stable", "latest.json"), "w") as f:
        json.dump({"version": name.split("_")[1], "notes": "The next one.",
                   "platforms": {"linux-x86_64-deb": entry}}, f)


def recorder():
    """The stand-in for pkexec: it records its arguments, keeps a copy of the file it
    was handed (the updater removes its own once the call returns) and runs the
    real dpkg on the throw-away root."""
    folder = os.path.join(work, "bin")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "pkexec")
    with open(path, "w") as f:
        f.write(f"""#!/bin/bash
printf '%s\\n' "$@" >{record}.args
[[ $1 == dpkg && $2 == -i && $# == 3 ]] || exit 1
cp -- "$3" {record}.package || exit 1
exec dpkg --root={root} --force-depends -i "$3" >{record}.dpkg 2>&1
""")
    os.chmod(path, 0o755)
    return folder


def window_class():
    """The WM_CLASS and the GTK application id of the program's window."""
    found = []
    for pid in running_copies(os.path.realpath(program)):
        found += subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                                text=True, timeout=20).stdout.split()
    if not found:
        return None
    return subprocess.run(["xprop", "-id", found[-1], "WM_CLASS", "_GTK_APPLICATION_ID"], capture_output=True,
                          text=True, timeout=20).stdout


def player_checks(w):
    info = w.invoke("app_info").get("v") or {}
    check("app_info gives the packaged version", info.get("version") == version, info)
    jars = sorted(name[len("corvanel-client-"):-len(".jar")] for name in
                  os.listdir(os.path.join(root, "usr/share/corvanel/resources/client")))
    check("the installed program finds its client jars",
          len(jars) == 5 and set(jars) <= set(info.get("client_versions") or []), (jars, info))
    notices = w.invoke("third_party_notices").get("v") or ""
    check("the installed program finds its resources", notices.startswith("Corvanel"), notices[:80])
    title = w.wait_page("return document.querySelector('dialog[open] h2')?.textContent ?? null;",
                        "Before you start", tries=300)
    check("a first start shows the terms screen", title == "Before you start", title)
    shown = window_class() or ""
    check("the window's class and GTK application id are the desktop entry's",
          f'"{app_id}"' in shown.split("WM_CLASS(STRING) =")[-1].split("\n")[0] and
          f'_GTK_APPLICATION_ID(UTF8_STRING) = "{app_id}"' in shown, shown)


def update_checks(w, base):
    # Refused before anything is installed: a package signed by another key, and
    # one changed after it was signed (the feed gives no checksum to catch it first).
    other = os.path.join(work, "other-key")
    os.makedirs(other, exist_ok=True)
    subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(other, "minisign.pub"), "-s",
                    os.path.join(other, "minisign.key")], check=True, stdout=subprocess.DEVNULL, timeout=60)
    changed = os.path.join(work, "changed.deb")
    with open(next_deb, "rb") as source, open(changed, "wb") as f:
        f.write(source.read() + b"\n")
    for name, signature, served, why in [
            ("signed by another key", minisign_base64(os.path.join(other, "minisign.key"), next_deb), None,
             "the package was signed with a different key"),
            ("changed after it was signed", minisign_base64(update_key, next_deb), changed,
             "the package's signature is not valid")]:
        write_feed(base, signature, served=served)
        refused = w.invoke("install_update")
        check(f"a package {name} is not installed",
              not refused.get("ok") and "The update was not installed" in refused.get("e", "") and
              why in refused.get("e", ""), refused)
        check(f"pkexec is never called for a package {name}", not os.path.exists(record + ".args"))

    # The package signed by the build's key: handed to dpkg through pkexec, then the launcher restarts.
    write_feed(base, minisign_base64(update_key, next_deb), sha256(next_deb))
    log = os.path.join(data, "startup.log")
    wait_until(lambda: os.path.exists(log), tries=300)
    started = len(read_text(log).splitlines())
    # The window closes once the package is installed, which may cut the reply off.
    asked = {}
    threading.Thread(target=lambda: asked.update(reply=w.invoke("install_update")), daemon=True).start()
    handed = wait_until(lambda: os.path.exists(record + ".dpkg") and read_text(record + ".args"), tries=1200)
    args = (handed or "").splitlines()
    check("pkexec is asked to run dpkg -i on one file", args[:2] == ["dpkg", "-i"] and len(args) == 3,
          (args, asked))
    check("the file handed to dpkg is the signed package, byte for byte",
          os.path.exists(record + ".package") and sha256(record + ".package") == sha256(next_deb))
    status = wait_until(lambda: subprocess.run(
        ["dpkg-query", f"--root={root}", "-W", "-f", "${Version} ${db:Status-Status}", "corvanel"],
        capture_output=True, text=True).stdout.strip() == f"{os.path.basename(next_deb).split('_')[1]} installed",
        tries=600)
    check("dpkg installed the next version into the root", status, read_text(record + ".dpkg")[-500:])
    restarted = wait_until(lambda: len(read_text(log).splitlines()) > started, tries=600)
    check("the launcher starts again after the update", restarted)
    # The new start runs outside the driver's session: it is ended as a session ends it.
    for pid in running_copies(os.path.realpath(program)):
        os.kill(pid, signal.SIGTERM)


def main():
    os.makedirs(data, exist_ok=True)
    env = {}
    base = None
    if updatable:
        os.makedirs(feed_dir, exist_ok=True)
        server, cert, base = https_feed()
        with open(os.path.join(data, "settings.json"), "w") as f:
            json.dump({"update_repo": base}, f)
        env = {"CORVANEL_TEST_CA_FILE": cert, "PATH": recorder() + ":" + os.environ["PATH"]}

    def flow(w):
        player_checks(w)
        if updatable:
            update_checks(w, base)

    run_flow("the installed program", flow,
             lambda: Window(program, data, env=env, log_path=os.path.join(work, "driver.log")))


main()
