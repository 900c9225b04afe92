#!/usr/bin/env python3
"""Drives the real window through WebKitWebDriver: the page's own bridge calls
commands of the real back end, fetches from the asset origin, and listens to
events. Prints one "ok <name>" or "FAIL <name>: <why>" line per check."""
import json
import os
import subprocess
import sys
import time
import urllib.error
import urllib.request

from wd import check, choose_in_gtk_dialog

driver, binary, data_dir = sys.argv[1], sys.argv[2], sys.argv[3]


def call(method, path, body=None, timeout=60):
    request = urllib.request.Request(driver + path, method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.loads(response.read() or b"null")
    except urllib.error.HTTPError as error:
        raise RuntimeError(f"{method} {path}: {error.code} {error.read()[:300]!r}") from None


session = call("POST", "/session", {"capabilities": {"alwaysMatch": {
    "webkitgtk:browserOptions": {"binary": binary, "args": []}}}})["value"]["sessionId"]


def run_async(script):
    body = {"script": script, "args": []}
    return call("POST", f"/session/{session}/execute/async", body)["value"]


# Wraps a page-side async function so every outcome comes back as a value.
def page(body):
    return run_async("const done = arguments[arguments.length - 1];"
                     "(async () => {" + body + "})().then((v) => done({ ok: true, v }),"
                     " (e) => done({ ok: false, e: String(e) }));")


try:
    url = call("GET", f"/session/{session}/url")["value"]
    check("the view shows the app origin", url.startswith("corvanel://localhost/"), url)

    # The page may still be starting; wait for the bridge.
    for _ in range(100):
        if page("return typeof window.__CORVANEL__ === 'object';").get("v"):
            break
        time.sleep(0.1)

    info = page("return await window.__CORVANEL__.invoke('app_info');")
    check("app_info answers through the page's bridge",
          info.get("ok") and info["v"].get("version") == "1.0.5" and info["v"].get("data_dir") == data_dir, info)

    # The interface itself on a fresh data folder. The window starts with its dark hint;
    # with the "system" theme the page follows the desktop, which is light under Xvfb.
    def wait_page(script, want, tries=100):
        got = None
        for _ in range(tries):
            try:
                got = page(script).get("v")
            except RuntimeError as error:  # the page is loading again after a refresh
                got = str(error)
            if got == want:
                return got
            time.sleep(0.1)
        return got

    def click_xpath(path):
        found = call("POST", f"/session/{session}/element", {"using": "xpath", "value": path})["value"]
        call("POST", f"/session/{session}/element/{next(iter(found.values()))}/click", {})

    def click(css):
        found = call("POST", f"/session/{session}/element", {"using": "css selector", "value": css})["value"]
        element = next(iter(found.values()))
        call("POST", f"/session/{session}/element/{element}/click", {})

    theme = wait_page("return document.documentElement.dataset.theme ?? null;", "light")
    check("the \"system\" theme follows the light desktop", theme == "light", theme)

    storage = page("localStorage.setItem('corvanel.probe', 'kept'); return localStorage.getItem('corvanel.probe');")
    check("local storage works on the app origin", storage.get("v") == "kept", storage)

    unknown = page("return await window.__CORVANEL__.invoke('app_inf');")
    check("an unknown command is rejected by name",
          not unknown.get("ok") and unknown.get("e") == "Command app_inf not found", unknown)
    kinds = page("const b = window.__CORVANEL__; const kind = (p) => p.then(() => 'resolved', (e) => e.kind);"
                 "return [await kind(b.invoke('app_inf')), await kind(b.invoke('get_instance', {}))];")
    check("a rejection carries its kind: unknown_command only for a missing command",
          kinds.get("ok") and kinds["v"] == ["unknown_command", "other"], kinds)

    refused = page("return await window.__CORVANEL__.invoke('plugin:dialog|message', {message: 'x'});")
    check("a shell command outside the grant is refused",
          not refused.get("ok") and refused.get("e") == "Command plugin:dialog|message not allowed by ACL", refused)

    theme = page("const b = window.__CORVANEL__;"
                 "return [await b.invoke('plugin:window|set_theme', {theme: 'light'}),"
                 " await b.invoke('plugin:window|set_background_color', {color: '#f5f3ee'}),"
                 " await b.invoke('plugin:window|set_theme', {theme: null})];")
    check("theme hint and background colour are callable", theme.get("ok") and theme["v"] == [None, None, None],
          theme)

    events = page("const b = window.__CORVANEL__; const got = [];"
                  "const stop = await b.listen('probe', (p) => got.push(p.n));"
                  "for (const n of [1, 2, 3]) await b.invoke('plugin:event|emit', {event: 'probe', payload: {n}});"
                  "await new Promise((r) => setTimeout(r, 200)); await stop();"
                  "await b.invoke('plugin:event|emit', {event: 'probe', payload: {n: 4}});"
                  "await new Promise((r) => setTimeout(r, 200)); return got;")
    check("events reach listeners in order and stop after unlisten", events.get("ok") and events["v"] == [1, 2, 3],
          events)

    # The policy keeps script from fetching local files, so these load as pictures.
    def picture(path):
        return page("return await new Promise((resolve) => { const img = new Image();"
                    " img.onload = () => resolve('loaded ' + img.naturalWidth);"
                    " img.onerror = () => resolve('refused');"
                    f" img.src = window.__CORVANEL__.assetUrl({json.dumps(path)}); document.body.append(img); }});")

    inside = picture(data_dir + "/instances/a/icon.png")
    check("a picture inside the instances folder is served", inside.get("v") == "loaded 2", inside)
    for name in ("/instances/../outside.png", "/instances/a/link.png", "/instances/../accounts.dat"):
        outside = picture(data_dir + name)
        check("an asset outside the scope is refused (" + name + ")", outside.get("v") == "refused", outside)

    # The reply reaches the page as the back end wrote it, keys in order, every time.
    settings_keys = ["default_memory_mb", "theme", "check_updates", "update_repo", "update_channel",
                     "minimize_on_play", "accepted_terms", "discord_status", "discord_show_server", "instant_play",
                     "instant_play_checked", "music_folders", "spotify_links"]
    orders = page("const b = window.__CORVANEL__; const runs = [];"
                  "for (let i = 0; i < 5; i++) runs.push(Object.keys(await b.invoke('get_settings')));"
                  "return runs;")
    check("replies keep the back end's key order", orders.get("ok") and orders["v"] == [settings_keys] * 5, orders)

    # Arguments deeper than the back end reads are refused before WebKit
    # serialises them; the limit's own depth still passes.
    depth = page("const b = window.__CORVANEL__;"
                 "const nest = (n) => { let v = {}; for (let i = 1; i < n; i++) v = [v]; return v; };"
                 "const shallow = await b.invoke('app_info', { deep: nest(126) });"
                 "try { await b.invoke('app_info', { deep: nest(127) }); return 'answered'; }"
                 " catch (e) { return [typeof shallow.version, String(e)]; }")
    check("arguments nested past the reader's limit are refused in the page",
          depth.get("ok") and depth["v"] == ["string", "recursion limit exceeded in the arguments of app_info"], depth)
    # The terms gate, accepting it, and the empty account store.
    gate_title = "return document.querySelector('dialog[open] h2')?.textContent ?? null;"
    title = wait_page(gate_title, "Before you start")
    check("a fresh start shows the terms gate", title == "Before you start", title)
    click("dialog[open] footer .btn.primary")
    gone = wait_page(gate_title, None)
    stored = None
    for _ in range(50):
        try:
            with open(data_dir + "/settings.json") as f:
                stored = json.load(f).get("accepted_terms")
        except (OSError, ValueError):
            stored = None
        if stored == "2026-10-25/2026-10-25":
            break
        time.sleep(0.1)
    check("accepting closes the gate and stores the terms version", gone is None and stored == "2026-10-25/2026-10-25",
          f"gate {gone!r}, settings.json {stored!r}")

    call("POST", f"/session/{session}/refresh", {})
    ready = wait_page("return !!document.documentElement.dataset.theme"
                      " && !!document.querySelector('[data-account-button]');", True)
    time.sleep(0.5)
    again = page(gate_title).get("v")
    check("after a reload the accepted terms open no gate", ready is True and again is None, again)

    head = page("const b = document.querySelector('[data-account-button]');"
                "return [b.innerText.trim(), b.title];").get("v")
    check("an empty account store shows \"?\" on the account button", head == ["?", "Sign in with Microsoft"], head)
    click("[data-account-button]")
    menu = wait_page("return document.querySelector('[role=menu]')?.innerText.includes("
                     "'Sign in with your Microsoft account to play.') ?? false;", True)
    check("the account menu asks to sign in", menu is True, menu)

    page("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return null;")
    wait_page("return document.querySelector('[role=menu]') === null;", True)

    # The Library on the two generated instances: favourite, duplicate, copy the path,
    # delete, each through the card's own menu.
    card_names = "return [...document.querySelectorAll('article.card h3 .name')].map((e) => e.textContent);"
    listed = wait_page(card_names, ["B", "A"])
    check("the Library lists the instances of the data folder", listed == ["B", "A"], listed)

    # The menu opens from the keyboard (Shift+F10 on the card): the driver's right
    # button reports its release as the left one, which would open the instance page.
    def card_menu(name, label, sub=None):
        page("const card = [...document.querySelectorAll('article.card')]"
             f".find((c) => c.querySelector('h3 .name').textContent === {json.dumps(name)});"
             "card.querySelector('.cover').focus(); return null;")
        keys = {"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": "\ue008"}, {"type": "keyDown", "value": "\ue03a"},
            {"type": "keyUp", "value": "\ue03a"}, {"type": "keyUp", "value": "\ue008"}]}
        call("POST", f"/session/{session}/actions", {"actions": [keys]})
        call("DELETE", f"/session/{session}/actions")
        wait_page("return !!document.querySelector('[role=menu] [role=menuitem]');", True)
        # A real press, so the page may write the clipboard.
        click_xpath(f"//*[@role='menuitem'][normalize-space()={json.dumps(label)}]")
        if sub:
            wait_page("return document.querySelectorAll('[role=menu]').length;", 2)
            click_xpath(f"//*[@role='menu'][2]//*[@role='menuitem'][normalize-space()={json.dumps(sub)}]")

    def meta(instance):
        try:
            with open(f"{data_dir}/instances/{instance}/corvanel.json") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    card_menu("A", "Add to favorites")
    order = wait_page(card_names, ["A", "B"])
    check("a favourite from the menu is stored and listed first",
          order == ["A", "B"] and meta("a").get("favorite") is True, f"{order}, {meta('a').get('favorite')}")

    card_menu("A", "Duplicate instance")
    note = wait_page("return [...document.querySelectorAll('article.card .when.note')].map((e) => e.textContent);",
                     ["Copied as \u201cA copy\u201d"])
    names = wait_page(card_names, ["A", "A copy", "B"])
    check("Duplicate makes \"A copy\" and says so", note == ["Copied as \u201cA copy\u201d"] and "A copy" in (names or []),
          f"{note}, {names}")

    card_menu("B", "Copy path")
    copied = wait_page("return [...document.querySelectorAll('article.card .when.note')].map((e) => e.textContent)"
                       ".includes('Folder path copied');", True)
    clipboard = ""
    for _ in range(30):
        clipboard = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True,
                                   timeout=10).stdout
        if clipboard:
            break
        time.sleep(0.1)
    check("Copy path puts the instance folder on the clipboard",
          copied is True and clipboard == f"{data_dir}/instances/b", f"{copied}, {clipboard!r}")

    card_menu("B", "Delete")
    wait_page("return document.querySelector('dialog[open] h2')?.textContent ?? null;", "Delete B?")
    click("dialog[open] footer .btn.danger")
    names = wait_page(card_names, ["A", "A copy"])
    trash = os.path.join(os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share")), "Trash", "files", "b")
    check("Delete moves the instance folder to the Trash",
          names == ["A", "A copy"] and os.path.isfile(os.path.join(trash, "corvanel.json"))
          and not os.path.exists(f"{data_dir}/instances/b"), f"{names}, {trash}")

    # The instance page of "A" on the real back end: memory from the sheet, the Logs
    # tab before any launch, and the Performance tab with a stored FPS result, settings
    # matched with "A copy" and a preset.
    copy_id = next((d for d in sorted(os.listdir(f"{data_dir}/instances"))
                    if d != "a" and meta(d).get("name") == "A copy"), None)
    with open(f"{data_dir}/instances/a/options.txt", "w") as f:
        f.write("renderDistance:8\nmaxFps:120\ngamma:0.5\n")
    with open(f"{data_dir}/instances/{copy_id}/options.txt", "w") as f:
        f.write("renderDistance:10\nmaxFps:260\ngamma:0.5\n")
    # What an install leaves for the launch; the page's detail reads it.
    with open(f"{data_dir}/instances/a/instance.json", "w") as f:
        json.dump({"name": "A", "minecraft": "1.21.11", "version_type": "release", "fabric_loader": "0.19.5",
                   "java": "/usr/bin/java", "java_version": "21.0.12.1", "main_class": "net.fabricmc.loader.Main",
                   "classpath": [], "game_jar": "/nowhere/client.jar", "jvm_args": [], "game_args": [],
                   "asset_index": "29", "index": []}, f)
    stored = meta("a")
    stored["fps_results"] = [{
        "at_ms": 1765000000000, "avg": 143.5, "median": 141.0, "low5": 97, "min": 80, "max": 160, "samples": [],
        "render_distance": 8, "window": "1280x720", "fullscreen": False, "mods": 3, "minecraft": "1.21.11",
        "java": "21.0.12.1", "hud": True, "preset": None, "settings": {"Render distance": "8"}, "note": ""}]
    with open(f"{data_dir}/instances/a/corvanel.json", "w") as f:
        json.dump(stored, f)

    click('[aria-label="Open A"]')
    heading = wait_page("return document.querySelector('main h1')?.textContent ?? null;", "A")
    shown = page("return document.querySelector('main')?.innerText.slice(0, 300) ?? null;").get("v")
    check("a card opens its instance page", heading == "A", f"{heading!r}: {shown!r}")

    wait_page("return !document.querySelector('[aria-label=\"Instance settings\"]')?.disabled;", True)
    click('[aria-label="Instance settings"]')
    opened = wait_page("return !!document.querySelector('dialog[open][aria-label=\"A settings\"]');", True)
    check("the gear opens the settings sheet", opened is True,
          page("return document.querySelector('main')?.innerText.slice(-300);").get("v"))
    click_xpath("//nav[@aria-label='Settings pages']//button[normalize-space()='Java and memory']")
    wait_page("return !!document.querySelector('input[aria-label=\"Memory in gigabytes\"]');", True)
    # A key step on the slider: the page saves on the change it reports.
    page("const slider = document.querySelector('input[aria-label=\"Memory in gigabytes\"]');"
         "slider.value = '6'; slider.dispatchEvent(new Event('input', { bubbles: true }));"
         "slider.dispatchEvent(new Event('change', { bubbles: true })); return null;")
    memory = None
    for _ in range(50):
        memory = meta("a").get("memory_mb")
        if memory == 6144:
            break
        time.sleep(0.1)
    shown = wait_page("return [...document.querySelectorAll('dialog[open] .num')].map((e) => e.textContent)"
                      ".includes('6 GB');", True)
    check("memory 6 in the sheet stores memory_mb 6144", memory == 6144 and shown is True, f"{memory}, {shown}")
    click('dialog[open] header [aria-label="Close"]')
    wait_page("return !!document.querySelector('dialog[open]');", False)

    click_xpath("//*[@role='tab'][normalize-space()='Logs']")
    logs = wait_page("return document.querySelector('.logs .count')?.textContent ?? null;", "No log yet. Press Play.")
    check("the Logs tab before any launch says so", logs == "No log yet. Press Play.", logs)

    click_xpath("//*[@role='tab'][normalize-space()='Performance']")
    presets = wait_page("return [...document.querySelectorAll('[role=radiogroup] [role=radio] .title')]"
                        ".map((e) => e.firstChild.textContent.trim());",
                        ["Low-end PC", "Competitive", "Balanced", "Pretty"])
    row = wait_page("return [...document.querySelectorAll('table.results tbody td')].slice(1, 7)"
                    ".map((e) => e.textContent);", ["144", "141", "97", "Custom", "8", "3"])
    check("the Performance tab shows the presets and the stored FPS result",
          presets == ["Low-end PC", "Competitive", "Balanced", "Pretty"]
          and row == ["144", "141", "97", "Custom", "8", "3"], f"{presets}, {row}")

    statuses = ("return [...document.querySelectorAll('table.match tbody tr')]"
                ".map((r) => [r.children[1].textContent, r.children[4].textContent]);")
    picked = page("const s = document.querySelector('select[aria-label=\"Compare with\"]');"
                  "const o = [...s.options].find((x) => x.textContent === 'A copy'); if (!o) return null;"
                  "s.value = o.value; s.dispatchEvent(new Event('change', { bubbles: true })); return o.value;").get("v")
    click_xpath("//button[normalize-space()='Compare']")
    before = wait_page(statuses, [["Render distance", "Different"], ["Max framerate", "Different"],
                                  ["Brightness", "Same"]])
    click_xpath("//button[normalize-space()='Copy 2 selected to this instance']")
    report = wait_page("return document.querySelector('.perf .ok')?.textContent ?? null;", "Copied 2 settings.")
    after = wait_page(statuses, [["Render distance", "Same"], ["Max framerate", "Same"], ["Brightness", "Same"]])
    with open(f"{data_dir}/instances/a/options.txt") as f:
        options = f.read()
    check("settings match copies two rows from another instance, then shows them same",
          picked and report == "Copied 2 settings." and isinstance(after, list) and len(after) >= 2
          and after[0][1] == "Same" and after[1][1] == "Same"
          and "renderDistance:10" in options and "maxFps:260" in options, f"{before}, {report}, {after}")

    click_xpath("//*[@role='radio'][.//*[normalize-space()='Balanced'] or starts-with(normalize-space(), 'Balanced')]")
    current = wait_page("return document.querySelector('[role=radio][aria-checked=true] .title')"
                        "?.firstChild.textContent.trim() ?? null;", "Balanced")
    with open(f"{data_dir}/instances/a/options.txt") as f:
        options = f.read()
    check("a preset writes the video settings and becomes the current one",
          current == "Balanced" and "renderDistance:12" in options, f"{current}, {options[:200]!r}")

    # A Blank instance from the New instance dialog, its game files from the loopback
    # game services (run.sh points the program at them).
    minecraft = os.environ.get("CORVANEL_TEST_MINECRAFT")
    if minecraft:
        click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")
        wait_page("return !!document.querySelector('article.card');", True)
        page("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'n', ctrlKey: true, bubbles: true}));"
             " return null;")
        wait_page("return document.querySelector('dialog[open] h2')?.textContent ?? null;", "New instance")
        click_xpath("//dialog[@open]//button[.//strong[normalize-space()='Create']]")
        offered = wait_page("return [...document.querySelectorAll('dialog[open] select option')]"
                            f".some((o) => o.value === {json.dumps(minecraft)});", True, tries=200)
        page("const s = document.querySelector('dialog[open] select');"
             f"s.value = {json.dumps(minecraft)}; s.dispatchEvent(new Event('change', {{bubbles: true}})); return null;")
        click_xpath("//dialog[@open]//button[@role='radio'][.//strong[normalize-space()='Blank']]")
        named = wait_page("return document.querySelector('dialog[open] input.field')?.value ?? null;",
                          f"Fabric {minecraft}")
        check("the dialog offers the loopback manifest's version and names a Blank instance after it",
              offered is True and named == f"Fabric {minecraft}", f"{offered}, {named!r}")
        click_xpath("//dialog[@open]//button[normalize-space()='Create instance']")
        listed = None
        for _ in range(300):
            listed = page(card_names).get("v") or []
            if f"Fabric {minecraft}" in listed:
                break
            time.sleep(0.1)
        installed = None
        for _ in range(600):
            found = [d for d in os.listdir(f"{data_dir}/instances")
                     if os.path.isfile(f"{data_dir}/instances/{d}/instance.json")
                     and meta(d).get("name") == f"Fabric {minecraft}"]
            if found:
                installed = found[0]
                break
            time.sleep(0.1)
        check("the new instance shows its card and its game files are installed",
              f"Fabric {minecraft}" in (listed or []) and installed is not None,
              f"cards {listed}, installed {installed}")

    # --- Settings and Screenshots on the real back end ---------------------------------
    # The "Dark" tile is stored in settings.json; a screenshot of "A" shows in the grid
    # from the asset origin and two presses on Delete move it to the Trash.
    def settings_theme():
        try:
            with open(f"{data_dir}/settings.json") as f:
                return json.load(f).get("theme")
        except (OSError, ValueError):
            return None

    click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Settings']")
    wait_page("return !!document.querySelector('[role=radiogroup][aria-label=Theme]');", True)
    click_xpath("//*[@role='radiogroup'][@aria-label='Theme']//button[normalize-space()='Dark']")
    stored_theme = None
    for _ in range(50):
        stored_theme = settings_theme()
        if stored_theme == "dark":
            break
        time.sleep(0.1)
    shown_theme = wait_page("return document.documentElement.dataset.theme ?? null;", "dark")
    check("the Dark tile is stored in settings.json and shown", stored_theme == "dark" and shown_theme == "dark",
          f"{stored_theme}, {shown_theme}")

    os.makedirs(f"{data_dir}/instances/a/screenshots", exist_ok=True)
    shot_file = f"{data_dir}/instances/a/screenshots/2026-12-01_10.00.00.png"
    subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "make_png.py"), shot_file], check=True)
    click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Shots']")
    thumb = wait_page("const c = document.querySelector('figure canvas');"
                      "return c && c.width !== 16 ? c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1)"
                      ".data.slice(0, 3).join(',') : null;", "212,190,250")
    check("the screenshot is drawn in the grid from the asset origin", thumb == "212,190,250", thumb)
    click('figure [aria-label="Delete"]')
    wait_page("return !!document.querySelector('figure .btn.danger');", True)
    click("figure .btn.danger")
    gone_text = wait_page("return document.querySelector('.page .empty p')?.textContent ?? null;",
                          "No screenshots yet. Press F2 in game to take one.")
    trashed = os.path.join(os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share")), "Trash", "files",
                           os.path.basename(shot_file))
    check("two presses on Delete move the screenshot to the Trash",
          gone_text == "No screenshots yet. Press F2 in game to take one." and os.path.isfile(trashed)
          and not os.path.exists(shot_file), f"{gone_text!r}, {trashed}")

    # Key binds copied into "A" from "A copy" through the sheet's Copy settings panel.
    with open(f"{data_dir}/instances/{copy_id}/options.txt", "a") as f:
        f.write("key_key.jump:key.keyboard.z\n")
    page("[...document.querySelectorAll('nav[aria-label=Main] button')]"
         ".find((b) => b.textContent.trim() === 'Library').click(); return null;")
    wait_page("return !!document.querySelector('[aria-label=\"Open A\"]');", True)
    page("document.querySelector('[aria-label=\"Open A\"]').click(); return null;")
    wait_page("return document.querySelector('main h1')?.textContent ?? null;", "A")
    wait_page("return document.querySelector('[aria-label=\"Instance settings\"]')?.disabled === false;", True)
    page("document.querySelector('[aria-label=\"Instance settings\"]').click(); return null;")
    wait_page("return !!document.querySelector('select[aria-label=\"Copy from\"]');", True)
    page("const s = document.querySelector('select[aria-label=\"Copy from\"]');"
         "const o = [...s.options].find((x) => x.textContent.startsWith('A copy ('));"
         "s.value = o.value; s.dispatchEvent(new Event('change', { bubbles: true })); return null;")
    page("[...document.querySelectorAll('section[aria-labelledby=\"copy-settings-heading\"] button')]"
         ".find((b) => b.textContent.trim() === 'Copy').click(); return null;")
    line_script = ("return document.querySelector('section[aria-labelledby=\"copy-settings-heading\"] .msg')"
                   "?.textContent ?? null;")
    wait_page(line_script.replace("return ", "return (", 1).replace("?? null;", "?? '').startsWith('Copied: Key binds');"),
              True)
    copied_line = page(line_script).get("v")
    with open(f"{data_dir}/instances/a/options.txt") as f:
        options = f.read()
    check("Copy settings brings the key binds of another instance across",
          isinstance(copied_line, str) and copied_line.startswith("Copied: Key binds")
          and "key_key.jump:key.keyboard.z" in options, f"{copied_line!r}, {options[:200]!r}")
    page("document.querySelector('dialog[open] header [aria-label=\"Close\"]').click(); return null;")
    wait_page("return !!document.querySelector('dialog[open]');", False)
    # --- end of Settings and Screenshots ---------------------------------------------
    # ---- The Content and Files tabs and Browse on "A" ----
    # A switch renames the jar; Browse installs a mod from the loopback Modrinth and
    # marks it installed; the Files tab moves a file to the test's Trash.
    def content_files_browse():
        import hashlib
        import shutil
        import zipfile
        mods = f"{data_dir}/instances/a/mods"
        os.makedirs(mods, exist_ok=True)
        with zipfile.ZipFile(f"{mods}/hand-mod-1.0.jar", "w") as jar:
            jar.writestr("fabric.mod.json", json.dumps(
                {"schemaVersion": 1, "id": "handmod", "version": "1.0", "name": "Hand Mod"}))

        def wait_for(test, tries=100):
            for _ in range(tries):
                if test():
                    return True
                time.sleep(0.1)
            return False

        click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")
        wait_page("return !!document.querySelector('[aria-label=\"Open A\"]');", True)
        click('[aria-label="Open A"]')
        wait_page("return document.querySelector('main h1')?.textContent ?? null;", "A")
        click_xpath("//*[@role='tab'][normalize-space()='Content']")
        listed = wait_page("return !!document.querySelector('[aria-label=\"Turn off Hand Mod\"]');", True)
        if listed is True:
            click('[aria-label="Turn off Hand Mod"]')
        renamed = wait_for(lambda: os.path.isfile(f"{mods}/hand-mod-1.0.jar.disabled")
                           and not os.path.exists(f"{mods}/hand-mod-1.0.jar"))
        switched = wait_page("return !!document.querySelector('[aria-label=\"Turn on Hand Mod\"]');", True)
        check("a switch in the Content tab renames the jar", listed is True and renamed and switched is True,
              f"{listed}, {sorted(os.listdir(mods))}, "
              + str(page("return document.querySelector('main')?.innerText.slice(-400);").get("v")))

        endpoints = os.environ.get("CORVANEL_TEST_ENDPOINTS")
        if endpoints:
            click_xpath("//main//button[normalize-space()='Add content']")
            card = "//li[.//h2[contains(., 'Loop Mod')]]"
            wait_page(f"return !!document.evaluate({json.dumps(card)}, document, null, 9, null).singleNodeValue;",
                      True)
            into = page("return document.querySelector('main select')?.value ?? null;").get("v")
            click_xpath(card + "//button[normalize-space()='Install']")
            badge_path = json.dumps(card + "//div[contains(@class, 'action')]/span[contains(@class, 'badge')]")
            badge = wait_page(f"return document.evaluate({badge_path}, document, null, 9, null)"
                              ".singleNodeValue?.textContent ?? null;", "Installed", tries=200)
            with open(endpoints) as f:
                modrinth = json.load(f)["modrinth_api"]
            with urllib.request.urlopen(modrinth + "/project/loopmod1/version", timeout=10) as response:
                want = json.loads(response.read())[0]["files"][0]["hashes"]["sha512"]
            jar = f"{mods}/loop-mod-1.0.0.jar"
            got = hashlib.sha512(open(jar, "rb").read()).hexdigest() if os.path.isfile(jar) else None
            check("Browse installs a mod into the instance it came from and marks it installed",
                  into == "a" and badge == "Installed" and got == want,
                  f"{into}, {badge!r}, {got == want}, "
                  + str(page("return document.body.innerText.slice(-700);").get("v")))
            click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")
            wait_page("return !!document.querySelector('[aria-label=\"Open A\"]');", True)
            click('[aria-label="Open A"]')
            wait_page("return document.querySelector('main h1')?.textContent ?? null;", "A")

            # Check, Update all and Roll back on the mod Browse installed.
            check_button = "//main//button[normalize-space()='Check for updates']"
            wait_page(f"return document.evaluate({json.dumps(check_button)}, document, null, 9, null)"
                      ".singleNodeValue?.disabled === false;", True)
            click_xpath(check_button)
            offer = "//main//button[normalize-space()='Update all (1)']"
            offered = wait_page(f"return !!document.evaluate({json.dumps(offer)}, document, null, 9, null)"
                                ".singleNodeValue;", True, tries=200)
            if offered is True:
                click_xpath(offer)
            report = wait_page("return document.querySelector('main .report p')?.textContent ?? null;",
                               "Updated 1 item.", tries=300)
            updated = wait_for(lambda: os.path.isfile(f"{mods}/loop-mod-1.1.0.jar")
                               and not os.path.exists(f"{mods}/loop-mod-1.0.0.jar"))
            backups = os.listdir(f"{data_dir}/instances/a/.corvanel/backups") \
                if os.path.isdir(f"{data_dir}/instances/a/.corvanel/backups") else []
            check("Check for updates offers the new release and Update all installs it after a backup",
                  offered is True and report == "Updated 1 item." and updated and len(backups) == 1,
                  f"{offered}, {report!r}, {sorted(os.listdir(mods))}, {backups}, "
                  + str(page("return document.body.innerText.slice(-500);").get("v")))
            if report == "Updated 1 item.":
                click_xpath("//main//button[normalize-space()='Roll back']")
                click_xpath("//main//button[normalize-space()='Click again to roll back']")
            note = wait_page("return document.querySelector('main .report p')?.textContent"
                             ".startsWith('Mods restored to') ?? null;", True, tries=200)
            restored = wait_for(lambda: os.path.isfile(f"{mods}/loop-mod-1.0.0.jar")
                                and not os.path.exists(f"{mods}/loop-mod-1.1.0.jar"))
            check("Roll back puts back the mods folder the update replaced", note is True and restored,
                  f"{note}, {sorted(os.listdir(mods))}")

        click_xpath("//*[@role='tab'][normalize-space()='Files']")
        name = "hand-mod-1.0.jar.disabled"
        trash_button = f'[aria-label="Move {name} to the Trash"]'
        wait_page(f"return !!document.querySelector({json.dumps(trash_button)});", True)
        click(trash_button)
        click_xpath("//main//button[normalize-space()='To Trash?']")
        trash = os.path.join(os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share")), "Trash", "files")
        moved = wait_for(lambda: os.path.isfile(os.path.join(trash, name)) and not os.path.exists(f"{mods}/{name}"))
        gone = wait_page(f"return !document.querySelector({json.dumps(trash_button)});", True)
        check("the Files tab moves a file to the Trash after a second press", moved and gone is True,
              f"{sorted(os.listdir(mods))}, {gone}")

        # "Add files" through the GTK file chooser, typed by xdotool as a player would.
        if shutil.which("xdotool"):
            picked = os.path.join(os.path.dirname(data_dir), "picked-mod-1.0.jar")
            with zipfile.ZipFile(picked, "w") as jar:
                jar.writestr("fabric.mod.json", json.dumps(
                    {"schemaVersion": 1, "id": "pickedmod", "version": "1.0", "name": "Picked Mod"}))
            click_xpath("//main//button[normalize-space()='Add files']")
            try:
                choose_in_gtk_dialog(picked)
                found = True
            except (RuntimeError, subprocess.SubprocessError) as error:
                found = False
                print("note: " + str(error), file=sys.stderr)
            heading = wait_page("return document.querySelector('main [role=status] strong')?.textContent ?? null;",
                                "1 of 1 added", tries=150)
            check("Add files takes a jar picked in the GTK file chooser into the mods folder",
                  bool(found) and heading == "1 of 1 added" and os.path.isfile(f"{mods}/picked-mod-1.0.jar"),
                  f"{found}, {heading!r}, {sorted(os.listdir(mods))}")

    try:
        content_files_browse()
    except Exception as error:  # one failed step must not stop the checks after it
        check("the Content and Files tabs and Browse", False, error)
    # ---- end of the Content and Files tabs and Browse ----

    # ---- Skins: an animated cape file made into a cape in the real window ----
    def skins_cape_flow():
        gif = os.path.join(os.path.dirname(data_dir), "flag.gif")
        subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_gif.py"),
                        gif, "64", "32", "3", "3"], check=True, timeout=20)
        click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Skins']")
        lead = wait_page("return document.querySelector('main .lead')?.textContent.trim() ?? null;",
                         "Sign in with a Microsoft account to change your skin")
        # The GIF dropped on the window, as the shell reports a drop: the page reads it
        # through the back end and opens the cape maker on it.
        page("await window.__CORVANEL__.invoke('plugin:event|emit', {event: 'drag-drop', payload: {paths: ["
             + json.dumps(gif) + "], position: {x: 400, y: 300}}}); return null;")
        wait_page("return document.querySelector('dialog[open] h2')?.textContent ?? null;", "Upload a cape file")
        note = wait_page("return document.querySelector('dialog[open] figcaption')?.textContent.trim() ?? null;",
                         "64 by 32 · animated The preview on the left shows it on your character.", tries=100)
        click_xpath("//dialog[@open]//button[normalize-space()='Save cape']")
        said = wait_page("return document.querySelector('main [role=status]')?.textContent ?? null;",
                         "Wearing flag. A running game switches to it within two seconds.")
        try:
            with open(f"{data_dir}/skins/library.json") as f:
                stored = json.load(f)
        except (OSError, ValueError) as error:
            stored = {"error": str(error)}
        cape = (stored.get("capes") or [{}])[0]
        size = None
        try:
            with open(f"{data_dir}/skins/cape-{cape.get('id')}.png", "rb") as f:
                header = f.read(24)
            size = [int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")]
        except OSError:
            pass
        check("a 3-frame GIF cape file saves a 64 by 96 cape of 30 ms frames and is worn",
              lead == "Sign in with a Microsoft account to change your skin"
              and note == "64 by 32 · animated The preview on the left shows it on your character."
              and said == "Wearing flag. A running game switches to it within two seconds."
              and cape.get("name") == "flag" and cape.get("frame_ms") == 30 and size == [64, 96]
              and stored.get("active_cape") == cape.get("id"),
              f"{lead!r}, {note!r}, {said!r}, {stored}, {size}")

    try:
        skins_cape_flow()
    except RuntimeError as error:
        shown = page("return [document.querySelector('dialog[open] h2')?.textContent ?? null,"
                     " document.querySelector('main')?.innerText.slice(0, 300) ?? null];").get("v")
        check("a 3-frame GIF cape file saves a 64 by 96 cape of 30 ms frames and is worn", False, f"{error}: {shown}")
    # ---- end of Skins ----

    page("window.location.href = 'https://example.invalid/'; return null;")
    time.sleep(0.5)
    url = call("GET", f"/session/{session}/url")["value"]
    check("the view never leaves the app origin", url.startswith("corvanel://localhost/"), url)

    # Closing the only window ends the program: the driver loses its browser,
    # possibly before it has answered this call.
    try:
        run_async("window.__CORVANEL__.invoke('plugin:window|close'); arguments[arguments.length - 1](null);")
    except Exception:
        pass
    gone = False
    for _ in range(50):
        try:
            call("GET", f"/session/{session}/url", timeout=5)
        except Exception:
            gone = True
            break
        time.sleep(0.1)
    check("closing the window ends the program", gone, "the session still answers")
finally:
    try:
        call("DELETE", f"/session/{session}", timeout=20)
    except Exception as error:  # the program may already be gone
        print("note: closing the session: " + str(error), file=sys.stderr)

# ---- Skins: a skin uploaded to the fake Mojang as a signed-in player ----
# The program starts again on the same data folder with a test account the
# real store sealed under a key in the session's keychain (run.sh starts it);
# "Upload skin" is answered in the GTK file chooser by typing the path with xdotool.
services, uploads_url = os.environ.get("CORVANEL_TEST_SERVICES"), os.environ.get("CORVANEL_TEST_UPLOADS")


def write_skin_png(path):
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    # A grey 64 by 64 skin whose face (8..16, 8..16) is blue.
    rows = b"".join(b"\x00" + b"".join(b"\x1e\x5a\xc8\xff" if 8 <= x < 16 and 8 <= y < 16 else b"\xb4\xb4\xb4\xff"
                                       for x in range(64)) for y in range(64))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)
    return png


def fake_uploads():
    with urllib.request.urlopen(uploads_url, timeout=10) as response:
        return json.loads(response.read())


def skins_upload_flow():
    global session
    import hashlib
    work = os.path.dirname(data_dir)
    skin = os.path.join(work, "Blue.png")
    digest = hashlib.sha256(write_skin_png(skin)).hexdigest()
    subprocess.run([services, "--account", data_dir], check=True, timeout=30)
    session = call("POST", "/session", {"capabilities": {"alwaysMatch": {
        "webkitgtk:browserOptions": {"binary": binary, "args": []}}}})["value"]["sessionId"]
    wait_page("return typeof window.__CORVANEL__ === 'object';", True)
    click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Skins']")
    lead = wait_page("return document.querySelector('main .lead')?.textContent.trim() ?? null;",
                     "Changes apply to Tester")
    # The page's own notes; the preview has a status line of its own.
    status = "return document.querySelector('main p.msg.ok')?.textContent ?? null;"
    alert = "return document.querySelector('main p.msg.error')?.textContent ?? null;"

    click_xpath("//button[normalize-space()='Upload skin']")
    choose_in_gtk_dialog(skin)
    said = wait_page(status, "Skin changed. Servers show it after you reconnect.", tries=200)
    # The library tile's face, read back from the picture it is drawn from.
    face = page("const tile = [...document.querySelectorAll('.tile.skin')]"
                ".find((t) => t.querySelector('.name')?.textContent === 'Blue');"
                "const src = tile?.querySelector('.head img.probe')?.src; if (!src) return null;"
                "const img = new Image(); img.src = src; await img.decode();"
                "const c = document.createElement('canvas'); c.width = 64; c.height = 64;"
                "const g = c.getContext('2d'); g.drawImage(img, 0, 0);"
                "return [...g.getImageData(12, 12, 1, 1).data];").get("v")
    first = fake_uploads()
    check("\"Upload skin\" through the GTK chooser sends variant then file to Mojang and shows the tile's face",
          lead == "Changes apply to Tester" and said == "Skin changed. Servers show it after you reconnect."
          and len(first) == 1 and first[0]["fields"] == ["variant", "file"] and first[0]["variant"] == "classic"
          and first[0]["file_sha256"] == digest and face == [30, 90, 200, 255],
          f"{lead!r}, {said!r}, {page(alert).get('v')!r}, {first}, face {face}")

    click_xpath("//*[@role='radio'][normalize-space()='Slim arms']")
    said = wait_page(status, "Arms changed to slim. Servers show it after you reconnect.", tries=150)
    checked = page("return document.querySelector('[aria-label=\"Arm width\"] [aria-checked=true]')"
                   "?.textContent.trim() ?? null;").get("v")
    second = fake_uploads()
    check("\"Slim arms\" uploads the worn skin again as slim",
          said == "Arms changed to slim. Servers show it after you reconnect." and checked == "Slim arms"
          and len(second) == 2 and second[1]["fields"] == ["variant", "file"] and second[1]["variant"] == "slim"
          and second[1]["file_sha256"] == digest, f"{said!r}, {page(alert).get('v')!r}, {checked!r}, {second}")


if services and uploads_url:
    session = None
    try:
        skins_upload_flow()
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        shown = None
        try:
            shown = page("return document.querySelector('main')?.innerText.slice(0, 300) ?? null;").get("v")
        except Exception:  # no session, or the program is gone
            pass
        check("\"Upload skin\" through the GTK chooser sends variant then file to Mojang and shows the tile's face",
              False, f"{error}: {shown}")
    finally:
        if session:
            try:
                call("DELETE", f"/session/{session}", timeout=20)
            except Exception as error:
                print("note: closing the skins session: " + str(error), file=sys.stderr)
# ---- end of Skins upload ----

# ---- Play, Stop and Jump in: the fake game as a signed-in player ----
# A third start on the same data folder. "Run" is installed as an install leaves
# it, its Java a script standing in for the game: it records its arguments and
# process id, prints log lines, writes a start-up mark, then stays alive while
# "stay" exists in its folder, else exits 1 once "go" appears. The instance's
# servers.dat names a loopback server that answers the server list ping.
def write_fake_java(home):
    os.makedirs(f"{home}/bin", exist_ok=True)
    with open(f"{home}/release", "w") as f:
        f.write('IMPLEMENTOR="Test"\nJAVA_VERSION="21.0.5"\n')
    java = f"{home}/bin/java"
    with open(java, "w") as f:
        f.write("#!/bin/sh\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > argv.txt\n"
                "echo $$ > pid.txt\n"
                "marks=/dev/null\n"
                "for a in \"$@\"; do case $a in -Dcorvanel.bench.out=*) marks=${a#*=} ;; esac; done\n"
                "for i in 0 1 2 3 4; do echo \"[12:00:0$i] [Render thread/INFO]: Loop line $i\"; done\n"
                "echo '[12:00:05] [Render thread/WARN]: Loop warning'\n"
                "printf '{\"mark\":\"title_first_render\",\"epoch_ms\":%s}\\n' \"$(date +%s%3N)\" >> \"$marks\"\n"
                "if [ -e stay ]; then exec sleep 600; fi\n"
                "i=0; while [ ! -e go ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done\n"
                "echo '[12:00:06] [Render thread/ERROR]: Loop crash' >&2\n"
                "exit 1\n")
    os.chmod(java, 0o755)
    return java


def indexed(path):
    import hashlib
    info = os.stat(path)
    with open(path, "rb") as f:
        sha1 = hashlib.sha1(f.read()).hexdigest()
    return {"path": path, "size": info.st_size, "mtime_ms": info.st_mtime_ns // 1_000_000, "sha1": sha1}


def servers_dat(entries):
    import struct

    def text(value):
        data = value.encode()
        return struct.pack(">H", len(data)) + data

    servers = b"".join(b"\x08" + text("name") + text(name) + b"\x08" + text("ip") + text(ip) + b"\x00"
                       for name, ip in entries)
    return (b"\x0a" + text("") + b"\x09" + text("servers") + b"\x0a" + struct.pack(">i", len(entries)) + servers
            + b"\x00")


def start_ping_fake(players):
    """A server answering the server list ping on loopback: one status packet after
    the first read, then closes."""
    import socket
    import threading

    def varint(value):
        out = b""
        while True:
            byte = value & 0x7F
            value >>= 7
            out += bytes([byte | (0x80 if value else 0)])
            if not value:
                return out

    status = json.dumps({"version": {"name": "1.21.11", "protocol": 774},
                         "players": {"max": 20, "online": players}, "description": "Loop \u00a7aServer"}).encode()
    body = varint(0) + varint(len(status)) + status
    reply = varint(len(body)) + body
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    def serve():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            with connection:
                try:
                    connection.settimeout(5)
                    connection.recv(4096)
                    connection.sendall(reply)
                except OSError:
                    pass

    threading.Thread(target=serve, daemon=True).start()
    return listener, f"127.0.0.1:{listener.getsockname()[1]}"


def wait_until(test, tries=100):
    for _ in range(tries):
        if test():
            return True
        time.sleep(0.1)
    return False


def play_stop_jump_in_flow():
    global session
    work = os.path.dirname(data_dir)
    run_dir = f"{data_dir}/instances/run"
    shared = f"{work}/run-shared"
    os.makedirs(f"{shared}/assets/indexes", exist_ok=True)
    os.makedirs(f"{shared}/libraries", exist_ok=True)
    with open(f"{shared}/assets/indexes/17.json", "w") as f:
        f.write('{"objects":{}}')
    with open(f"{shared}/libraries/game.jar", "w") as f:
        f.write("game jar")
    java = write_fake_java(f"{work}/fake-jdk")
    os.makedirs(f"{run_dir}/mods", exist_ok=True)
    with open(f"{run_dir}/corvanel.json", "w") as f:
        json.dump({"id": "run", "name": "Run", "minecraft": "1.21.11", "fabric_loader": "0.19.5",
                   "preset": "blank", "created_ms": 3000}, f)
    # The client runs on Fabric API; the launch strip needs the client's marks.
    with open(f"{run_dir}/mods/fabric-api-0.140.0.jar", "w") as f:
        f.write("jar")
    # The program beside its resource folder, as installed, so it finds a client build.
    program = f"{work}/app/corvanel"
    os.makedirs(f"{work}/app/resources/client", exist_ok=True)
    try:
        os.link(binary, program)
    except OSError:
        import shutil
        shutil.copy2(binary, program)
    with open(f"{work}/app/THIRD-PARTY-NOTICES.txt", "w") as f:
        f.write("notices\n")
    with open(f"{work}/app/resources/client/corvanel-client-1.21.11.jar", "w") as f:
        f.write("client jar")
    with open(f"{run_dir}/instance.json", "w") as f:
        json.dump({"name": "Run", "minecraft": "1.21.11", "version_type": "release", "fabric_loader": "0.19.5",
                   "java": java, "java_version": "21.0.5",
                   "main_class": "net.fabricmc.loader.impl.launch.knot.KnotClient",
                   "classpath": [f"{shared}/libraries/game.jar"], "game_jar": f"{shared}/libraries/game.jar",
                   "jvm_args": ["-cp", "${classpath}"], "game_args": ["--username", "${auth_player_name}"],
                   "asset_index": "17",
                   "index": [indexed(f"{shared}/assets/indexes/17.json"), indexed(f"{shared}/libraries/game.jar")]},
                  f)
    listener, address = start_ping_fake(3)
    with open(f"{run_dir}/servers.dat", "wb") as f:
        f.write(servers_dat([("Loop Server", address)]))
    subprocess.run([services, "--account", data_dir], check=True, timeout=30)
    # Without a window manager a minimized window is unmapped and nothing in it can
    # be pressed: the launcher stays up while the game runs. No hidden game is warmed
    # between the runs either: its own command line would race the ones read here.
    with open(f"{data_dir}/settings.json") as f:
        settings = json.load(f)
    settings["minimize_on_play"] = False
    settings["instant_play"] = False
    with open(f"{data_dir}/settings.json", "w") as f:
        json.dump(settings, f)

    def flag(name):  # "stay" makes the file the fake game looks for, "-stay" removes it
        if name.startswith("-"):
            if os.path.exists(f"{run_dir}/{name[1:]}"):
                os.remove(f"{run_dir}/{name[1:]}")
        else:
            open(f"{run_dir}/{name}", "w").close()

    def recorded():
        try:
            with open(f"{run_dir}/argv.txt") as f:
                return f.read().splitlines()
        except OSError:
            return []

    def game_pid():
        try:
            with open(f"{run_dir}/pid.txt") as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    def alive(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().split(")")[-1].split()[0] != "Z"
        except OSError:
            return False

    def close_crash_dialog():
        title = "return document.querySelector('dialog[open] h2')?.textContent ?? null;"
        shown = wait_page(title, "Run crashed", tries=100)
        if shown == "Run crashed":
            click('dialog[open] header [aria-label="Close"]')
            wait_page(title, None)
        return shown

    live = "return !!document.querySelector('main .play.big .live');"
    bar = "return document.querySelector('section.status-bar')?.innerText.trim() ?? null;"
    session = call("POST", "/session", {"capabilities": {"alwaysMatch": {
        "webkitgtk:browserOptions": {"binary": program, "args": []}}}})["value"]["sessionId"]
    wait_page("return typeof window.__CORVANEL__ === 'object';", True)
    # The Library first: Jump in pings the instance's server.
    wait_page("return !!document.querySelector('[aria-label=\"Open Run\"]');", True)
    jump = ("return [...document.querySelectorAll('section.jump .entry')].map((e) =>"
            " [e.querySelector('.name').textContent, e.querySelector('.state')?.textContent.trim() ?? null]);")
    entries = wait_page(jump, [["Loop Server", "3 online"]])
    check("Jump in lists the instance's server with \"3 online\" from its ping",
          entries == [["Loop Server", "3 online"]], entries)

    # The sheet's memory reaches the game's command line.
    click('[aria-label="Open Run"]')
    wait_page("return document.querySelector('main h1')?.textContent ?? null;", "Run")
    wait_page("return !document.querySelector('[aria-label=\"Instance settings\"]')?.disabled;", True)
    click('[aria-label="Instance settings"]')
    wait_page("return !!document.querySelector('dialog[open][aria-label=\"Run settings\"]');", True)
    click_xpath("//nav[@aria-label='Settings pages']//button[normalize-space()='Java and memory']")
    wait_page("return !!document.querySelector('input[aria-label=\"Memory in gigabytes\"]');", True)
    page("const slider = document.querySelector('input[aria-label=\"Memory in gigabytes\"]');"
         "slider.value = '6'; slider.dispatchEvent(new Event('input', { bubbles: true }));"
         "slider.dispatchEvent(new Event('change', { bubbles: true })); return null;")
    memory = wait_until(lambda: meta("run").get("memory_mb") == 6144)
    click('dialog[open] header [aria-label="Close"]')
    wait_page("return !!document.querySelector('dialog[open]');", False)

    # A run that crashes: the live box and the strip while it runs, its lines in the
    # Logs tab, no status bar on its own page, then "Crashed last time" on its card.
    flag("-stay")
    flag("-go")
    click("main .play.big button.go")
    boxed = wait_page(live, True, tries=150)
    strip = wait_page("return [...document.querySelectorAll('main .route .label')].length > 0;", True)
    hidden = wait_page(bar, "")
    args = recorded()
    check("Play starts the game with the sheet's memory: the live box and the strip show, the status bar does not",
          memory and boxed is True and strip is True and hidden == "" and "-Xmx6144M" in args,
          f"memory {meta('run').get('memory_mb')}, box {boxed}, strip {strip}, bar {hidden!r}, args {args}, "
          + str(page("return document.querySelector('main')?.innerText.slice(0, 400);").get("v")))
    click_xpath("//*[@role='tab'][normalize-space()='Logs']")
    lines = wait_page("return [...document.querySelectorAll('.logs .view .block > div')].map((e) => e.textContent)"
                      ".filter((t) => t.includes('Loop ')).length;", 6)
    count = page("return document.querySelector('.logs .count')?.textContent ?? null;").get("v")
    check("the Logs tab shows the running game's lines", lines == 6 and count == "6 lines", f"{lines}, {count!r}")
    flag("go")
    ended = wait_page(live, False, tries=200)
    # Its own page explains the crash inline; elsewhere a dialog does.
    inline = wait_page("return !!document.querySelector('main section.crash.inline h2');", True, tries=150)
    click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")
    dialog = close_crash_dialog()
    state = ("return [...document.querySelectorAll('article.card')].find((c) =>"
             " c.querySelector('h3 .name').textContent === 'Run')?.querySelector('.state')?.innerText.trim() ?? null;")
    crashed = wait_page(state, "Crashed last time")
    check("a game that exits 1 is explained on its page, in \"Run crashed\" elsewhere, and its card says"
          " \"Crashed last time\"",
          ended is False and inline is True and dialog == "Run crashed" and crashed == "Crashed last time",
          f"{ended}, {inline}, {dialog!r}, {crashed!r}, {meta('run').get('last_launch')}")

    # A run that stays: the status bar shows it on the Library, not on its own page;
    # Stop ends the process.
    flag("-go")
    flag("stay")
    click('[aria-label^="Open Run"]')
    wait_page("return document.querySelector('main h1')?.textContent ?? null;", "Run")
    click("main .play.big button.go")
    boxed = wait_page(live, True, tries=150)
    pid = None
    for _ in range(100):
        pid = game_pid()
        if pid and alive(pid):
            break
        time.sleep(0.1)
    own_page = wait_page(bar, "")
    click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")
    elsewhere = wait_page("return document.querySelector('section.status-bar .name')?.textContent ?? null;", "Run")
    click('[aria-label^="Open Run"]')
    wait_page(live, True)
    click('main .play.big [aria-label="Stop the game"]')
    stopped = wait_page(live, False, tries=200)
    gone = wait_until(lambda: pid is not None and not alive(pid))
    check("the status bar shows a running game off its page only, and Stop ends the game",
          boxed is True and own_page == "" and elsewhere == "Run" and stopped is False and gone,
          f"box {boxed}, own page {own_page!r}, elsewhere {elsewhere!r}, stopped {stopped}, pid {pid} gone {gone}")

    # Jump in's Play starts the game straight into the server.
    flag("-stay")
    flag("go")
    os.remove(f"{run_dir}/argv.txt")
    click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")
    wait_page(jump, [["Loop Server", "3 online"]])
    click_xpath("//section[@aria-label='Jump in']//div[contains(@class, 'entry')]//button[normalize-space()='Play']")
    args = None
    for _ in range(150):
        args = recorded()
        if args:
            break
        time.sleep(0.1)
    at = args.index("--quickPlayMultiplayer") if "--quickPlayMultiplayer" in args else -1
    check("Jump in's Play passes --quickPlayMultiplayer with the server's address",
          at >= 0 and args[at + 1:at + 2] == [address],
          f"{args}, {page('return document.body.innerText.slice(0, 300);').get('v')}")
    wait_page("return !!document.querySelector('.play .live');", False, tries=200)
    listener.close()


if services:
    session = None
    try:
        play_stop_jump_in_flow()
    except (RuntimeError, OSError, ValueError, subprocess.SubprocessError) as error:
        shown = None
        try:
            shown = page("return [document.querySelector('dialog[open] h2')?.textContent ?? null,"
                         " document.querySelector('main')?.innerText.slice(0, 300) ?? null];").get("v")
        except Exception:  # no session, or the program is gone
            pass
        check("Play, Stop and Jump in with the fake game", False, f"{error}: {shown}")
    finally:
        if session:
            try:
                call("DELETE", f"/session/{session}", timeout=20)
            except Exception as error:
                print("note: closing the play session: " + str(error), file=sys.stderr)
# ---- end of Play, Stop and Jump in ----
