"""The Library's tools on the real back end: a .minecraft folder is imported as an
instance, Copy image on a JPEG screenshot of it gives the clipboard a PNG, the instance is
exported as a .mrpack and read back, and the storage cleaner deletes an unused version
only after its confirmation.
    python3 flows/library_tools.py <program> <work-dir>"""
import json
import os
import struct
import subprocess
import sys
import traceback
import zipfile

from wd import Window, check, choose_in_gtk_dialog, game_services, run_flow, wait_until

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
home = os.path.join(work, "home")
terms = "2026-10-25/2026-10-25"
shot_size = (640, 360)


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(value, f)


def png_size(data_bytes):
    if len(data_bytes) < 24 or data_bytes[:8] != b"\x89PNG\r\n\x1a\n" or data_bytes[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data_bytes[16:24])


def prepare():
    write_json(f"{data}/settings.json", {"accepted_terms": terms})
    # Game files of a version no instance uses.
    os.makedirs(f"{data}/versions/1.8.9", exist_ok=True)
    with open(f"{data}/versions/1.8.9/1.8.9.jar", "wb") as f:
        f.write(os.urandom(300_000))
    write_json(f"{data}/versions/1.8.9/1.8.9.json", {"id": "1.8.9"})
    # The official launcher's game folder, to import.
    game = f"{home}/.minecraft"
    os.makedirs(f"{game}/saves/Old World", exist_ok=True)
    with open(f"{game}/saves/Old World/level.dat", "wb") as f:
        f.write(b"\x0a\x00\x00\x00")
    with open(f"{game}/options.txt", "w") as f:
        f.write("fov:0.25\nkey_key.jump:key.keyboard.j\n")
    os.makedirs(f"{game}/resourcepacks", exist_ok=True)
    with open(f"{game}/resourcepacks/Faithful.zip", "wb") as f:
        f.write(b"PK\x05\x06" + b"\x00" * 18)


def press(w, xpath):
    """Clicks the element at `xpath` once the page shows it."""
    shown = w.wait_page(f"return !!document.evaluate({json.dumps(xpath)}, document, null,"
                        " XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;", True, tries=200)
    if shown is not True:
        dialogs = w.page("return [...document.querySelectorAll('dialog[open]')].map((d) => d.querySelector('h2')?.textContent);")
        notes = w.page("return [...document.querySelectorAll('article.card .note, [role=alert]')].map((d) => d.textContent);")
        raise RuntimeError(f"nothing at {xpath}; open dialogs {dialogs.get('v')}, notes {notes.get('v')}")
    w.click_xpath(xpath)


def go(w, label):
    w.click_xpath(f"//nav[@aria-label='Main']//button[normalize-space()={json.dumps(label)}]")


def copy_image(w, folder):
    os.makedirs(f"{data}/instances/{folder}/screenshots", exist_ok=True)
    subprocess.run(["convert", "-size", f"{shot_size[0]}x{shot_size[1]}", "gradient:#d4befa-#203040",
                    f"{data}/instances/{folder}/screenshots/2026-12-01_10.00.00.jpg"], check=True, timeout=30)
    go(w, "Shots")
    drawn = w.wait_page("const c = document.querySelector('figure canvas'); return !!c && c.width !== 16;", True)
    # The pointer reaches the button before the press, as a player's does.
    w.page("document.querySelector('figure [aria-label=\"Copy image\"]')"
           ".dispatchEvent(new PointerEvent('pointerenter')); return null;")
    w.click('figure [aria-label="Copy image"]')
    said = w.wait_page("return document.body.innerText.includes('Copied to the clipboard');", True)

    def clipboard_png():
        got = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], capture_output=True,
                             timeout=10).stdout
        return png_size(got)

    size = wait_until(clipboard_png, tries=50)
    check("Copy image puts a PNG of the JPEG screenshot's size on the clipboard",
          drawn is True and said is True and size == shot_size, f"drawn {drawn}, said {said}, png {size}")


def import_game_folder(w, minecraft):
    go(w, "Library")
    w.click_xpath("//main//button[normalize-space()='New instance']")
    w.wait_page("return !!document.querySelector('dialog[open] button.way');", True)
    w.click_xpath("//dialog[@open]//button[contains(@class, 'way')][.//*[normalize-space()='From other launchers']]")
    found = w.wait_page("return [...document.querySelectorAll('dialog[open] .source .name')]"
                        ".map((e) => e.textContent);", [".minecraft folder"])
    w.click_xpath("//dialog[@open]//button[contains(@class, 'source')]")
    w.wait_page("return !!document.querySelector('dialog[open] select.version');", True)
    worlds = w.page("return [...document.querySelectorAll('dialog[open] .worlds .t')].map((e) => e.textContent);")
    w.click_xpath("//dialog[@open]//*[contains(@class, 'worlds')]//label[.//*[normalize-space()='Old World']]//input")
    # The version the fake Mojang serves, so the game files install from loopback.
    w.page("const s = document.querySelector('dialog[open] select.version');"
           f"if (![...s.options].some((o) => o.value === {json.dumps(minecraft)}))"
           f" s.append(new Option({json.dumps(minecraft)}, {json.dumps(minecraft)}));"
           f"s.value = {json.dumps(minecraft)}; s.dispatchEvent(new Event('change', {{ bubbles: true }})); return null;")
    w.page("const n = document.querySelector('dialog[open] input.field[type=text]'); n.value = 'From Minecraft';"
           "n.dispatchEvent(new Event('input', { bubbles: true })); return null;")
    w.click_xpath("//dialog[@open]//footer//button[normalize-space()='Import']")
    title = w.wait_page("return document.querySelector('dialog[open] h2')?.textContent ?? null;", "Import finished",
                        tries=600)
    w.click_xpath("//dialog[@open]//footer//button[normalize-space()='Open instance']")
    heading = w.wait_page("return document.querySelector('main h1')?.textContent ?? null;", "From Minecraft")

    def imported():
        for entry in os.listdir(f"{data}/instances"):
            try:
                with open(f"{data}/instances/{entry}/corvanel.json") as f:
                    if json.load(f).get("name") == "From Minecraft":
                        return entry
            except (OSError, ValueError):
                pass
        return None

    folder = imported()
    brought = folder and os.path.isfile(f"{data}/instances/{folder}/saves/Old World/level.dat") and os.path.isfile(
        f"{data}/instances/{folder}/resourcepacks/Faithful.zip")
    check("a .minecraft folder is imported and its instance opens",
          found == [".minecraft folder"] and worlds.get("v") == ["Old World"] and title == "Import finished"
          and heading == "From Minecraft" and brought,
          f"sources {found}, worlds {worlds}, title {title!r}, heading {heading!r}, folder {folder}")
    return folder


def export_mrpack(w, name, minecraft):
    go(w, "Library")
    w.wait_page(f"return !!document.querySelector('[aria-label=\"Open {name}\"]');", True)
    w.page("const card = [...document.querySelectorAll('article.card')]"
           f".find((c) => c.querySelector('h3 .name').textContent === {json.dumps(name)});"
           "card.querySelector('.cover').focus(); return null;")
    # Shift+F10 opens the card's menu from the keyboard.
    keys = {"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": "\ue008"}, {"type": "keyDown", "value": "\ue03a"},
        {"type": "keyUp", "value": "\ue03a"}, {"type": "keyUp", "value": "\ue008"}]}
    w.call("POST", f"/session/{w.session}/actions", {"actions": [keys]})
    w.call("DELETE", f"/session/{w.session}/actions")
    w.wait_page("return !!document.querySelector('[role=menu] [role=menuitem]');", True)
    press(w, "//*[@role='menuitem'][normalize-space()='Export…']")
    press(w, "//dialog[@open]//*[@role='radiogroup'][@aria-label='Format']//button[.//strong[normalize-space()="
                  "'Modrinth modpack']]")
    w.page("setTimeout(() => [...document.querySelectorAll('dialog[open] footer button')]"
           ".find((b) => b.textContent.trim() === 'Choose where to save').click(), 0); return null;")
    target = os.path.join(work, "exported.mrpack")
    choose_in_gtk_dialog(target, title="Save")
    done = w.wait_page("return [...document.querySelectorAll('dialog[open] footer button')]"
                       ".some((b) => b.textContent.trim() === 'Done');", True, tries=300)
    names, index = [], {}
    try:
        with zipfile.ZipFile(target) as archive:
            names = archive.namelist()
            index = json.loads(archive.read("modrinth.index.json"))
    except (OSError, KeyError, ValueError, zipfile.BadZipFile) as error:
        index = {"error": str(error)}
    w.click_xpath("//dialog[@open]//footer//button[normalize-space()='Done']")
    check("Export writes a .mrpack that reads back with its index and files",
          done is True and index.get("name") == name and index.get("dependencies", {}).get("minecraft") == minecraft
          and {"overrides/options.txt", "overrides/resourcepacks/Faithful.zip"} <= set(names), f"done {done}, names {names}, index {index}")


def clean_storage(w, minecraft):
    go(w, "Settings")
    press(w, "//main//button[normalize-space()='Free up space…']")
    label = w.wait_page("const b = [...document.querySelectorAll('dialog[open] footer button')].at(-1);"
                        "return b && !b.disabled && b.textContent.trim().startsWith('Remove ');", True, tries=200)
    press(w, "//dialog[@open]//footer//button[starts-with(normalize-space(), 'Remove ')]")
    lines = w.wait_page("return [...document.querySelectorAll('dialog[open] ul.confirm li')].length > 0;", True)
    listed = w.page("return [document.querySelector('dialog[open] p')?.textContent,"
                    " [...document.querySelectorAll('dialog[open] ul.confirm li')].map((e) => e.textContent)];")
    kept = os.path.isdir(f"{data}/versions/1.8.9")
    press(w, "//dialog[@open]//footer//button[normalize-space()='Delete']")
    freed = w.wait_page("return document.querySelector('dialog[open] .freed')?.textContent.startsWith('Freed ') ?? null;",
                        True, tries=200)
    shown = listed.get("v") or [None, []]
    check("the cleaner lists what it deletes, then frees the unused version",
          label is True and lines is True and kept and shown[0] == "Deleted for good, not moved to the Trash."
          and any(line.startswith("Old Minecraft versions: ") for line in shown[1]) and freed is True
          and not os.path.exists(f"{data}/versions/1.8.9") and os.path.isdir(f"{data}/versions/{minecraft}"),
          f"label {label}, listed {shown}, kept before {kept}, freed {freed}")


def flow(minecraft):
    def steps(w):
        folder = None
        for name, step in (("importing a .minecraft folder", lambda: import_game_folder(w, minecraft)),
                           ("copying a screenshot", lambda: copy_image(w, folder or "from-minecraft")),
                           ("exporting a .mrpack", lambda: export_mrpack(w, "From Minecraft", minecraft)),
                           ("cleaning storage", lambda: clean_storage(w, minecraft))):
            try:
                folder = step() or folder
            except Exception as error:  # one failed step, the others still run
                traceback.print_exc()
                check(name, False, f"{type(error).__name__}: {error}")
                w.page("document.querySelector('dialog[open] header [aria-label=\"Close\"]')?.click(); return null;")
    return steps


os.makedirs(home, exist_ok=True)
prepare()
services, extra = game_services(binary, work)
try:
    minecraft = extra.get("CORVANEL_TEST_MINECRAFT") or os.environ["CORVANEL_TEST_MINECRAFT"]
    env = {"HOME": home, "XDG_DATA_HOME": f"{home}/.local/share", **extra}
    run_flow("the Library's tools", flow(minecraft),
             lambda: Window(binary, data, env=env, log_path=os.path.join(work, "driver.log")))
finally:
    if services:
        services.kill()
        services.wait()
