"""The Music screen in the real window on the real back end: a folder picked in the
GTK chooser, tagged WAVs and a broken ".mp3" listed, played, seeked and skipped,
the position kept across a reload, one generated file per format the library lists
played through the web view's GStreamer, and, with the loopback services and an
online identity, a Spotify search and a saved album."""
import json
import os
import subprocess
import sys
import time

from wd import Window, check, run_flow, wait_until

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
songs = os.path.join(work, "Loop Music")
formats = os.path.join(work, "Formats")
services = os.environ.get("CORVANEL_TEST_SERVICES")
# The test account's key in the in-game client's online.json.
identity_key = "6a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"

encoders = {
    "wav": ["wavenc"],
    "mp3": ["lamemp3enc", "!", "id3v2mux"],
    "m4a": ["avenc_aac", "!", "mp4mux"],
    "ogg": ["vorbisenc", "!", "oggmux"],
    "oga": ["vorbisenc", "!", "oggmux"],
    "flac": ["flacenc"],
    "opus": ["audioresample", "!", "audio/x-raw,rate=48000", "!", "opusenc", "!", "oggmux"],
}


def encode(path, encoder, seconds, tags=None):
    """A quiet tone of `seconds` through GStreamer's own encoders; false when one is missing."""
    pipeline = ["gst-launch-1.0", "-q", "audiotestsrc", f"num-buffers={int(seconds * 44100 / 1024)}",
                "samplesperbuffer=1024", "volume=0.1", "!", "audio/x-raw,rate=44100,channels=2", "!"]
    if tags:
        pipeline += ["taginject", "tags=" + ",".join(f"{k}={v}" for k, v in tags.items()), "!"]
    pipeline += ["audioconvert", "!", *encoder, "!", "filesink", f"location={path}"]
    done = subprocess.run(pipeline, capture_output=True, timeout=60)
    return done.returncode == 0 and os.path.getsize(path) > 0


def make_files():
    os.makedirs(songs, exist_ok=True)
    os.makedirs(formats, exist_ok=True)
    for name in ("Alpha", "Beta", "Gamma"):
        encode(os.path.join(songs, name + ".wav"), encoders["wav"], 4,
               {"title": name, "artist": "Loopers", "album": "Loopbench"})
    with open(os.path.join(songs, "Broken.mp3"), "wb") as f:
        f.write(b"this is not audio at all\n" * 40)
    return [ext for ext, encoder in encoders.items() if encode(os.path.join(formats, "tone-" + ext + "." + ext), encoder, 3)]


def write_identity():
    """A signed-in account and the online token the in-game client would have written."""
    subprocess.run([services, "--account", data], check=True, timeout=30)
    config = os.path.join(data, "instances", "played", "config", "corvanel")
    os.makedirs(config, exist_ok=True)
    expires = int(time.time() * 1000) + 7 * 24 * 3600 * 1000
    with open(os.path.join(config, "online.json"), "w") as f:
        json.dump({identity_key: {"token": "loopback-online-token", "expires": expires}}, f)


def settings():
    with open(os.path.join(data, "settings.json")) as f:
        return json.load(f)


os.makedirs(data, exist_ok=True)
playable = make_files()
if services:
    write_identity()

dock = "document.querySelector('section[aria-label=\"Now playing\"]')"
state = ("const d = " + dock + "; if (!d) return null;"
         "return { title: d.querySelector('.title')?.textContent ?? null,"
         " time: Number(d.querySelector('input[aria-label=Position]').value),"
         " playing: !!d.querySelector('button[aria-label=Pause]'),"
         " alert: d.querySelector('[role=alert]')?.textContent ?? null };")


def dock_state(window):
    return window.page(state).get("v")


def wait_dock(window, test, tries=150):
    return wait_until(lambda: (lambda s: s if s and test(s) else None)(dock_state(window)), tries=tries) or dock_state(window)


def row_sub(window, name):
    return window.page("const row = [...document.querySelectorAll('nav[aria-label=\"Your library\"] .row')]"
                       f".find((r) => r.querySelector('.name')?.textContent === {json.dumps(name)});"
                       "return row?.querySelector('.sub')?.textContent ?? null;").get("v")


def open_music(window):
    window.click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Music']")


def chooser_windows():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Open folder$"], capture_output=True,
                          text=True, timeout=10).stdout.split()


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


def add_folder(window, path, button):
    """The folder chooser goes into a typed folder on Return; its Open button then
    takes the folder it shows."""
    window.click(button)
    for _ in range(3):
        found = wait_until(chooser_windows, tries=100)
        if not found:
            break
        xdo("windowfocus", "--sync", found[-1])
        time.sleep(0.8)
        # Out of "Recent", where a typed location opens nothing.
        xdo("key", "--clearmodifiers", "alt+Home")
        time.sleep(0.5)
        xdo("key", "--clearmodifiers", "ctrl+l")
        time.sleep(0.4)
        xdo("key", "--clearmodifiers", "ctrl+a")
        xdo("type", "--delay", "15", path + "/")
        time.sleep(0.4)
        xdo("key", "Return")
        time.sleep(0.8)
        if chooser_windows():
            xdo("key", "--clearmodifiers", "alt+o")
        if wait_until(lambda: not chooser_windows(), tries=30):
            return
    if chooser_windows():
        subprocess.run(["import", "-window", "root", os.path.join(work, "chooser.png")], timeout=20)
        raise RuntimeError("the folder chooser stayed open")


def flow(window):
    gate = "return document.querySelector('dialog[open] h2')?.textContent ?? null;"
    if window.wait_page(gate, "Before you start") == "Before you start":
        window.click("dialog[open] footer .btn.primary")
        window.wait_page(gate, None)
    open_music(window)
    first = window.wait_page("return document.querySelector('.view h2')?.textContent ?? null;",
                             "Your music, while you play")
    check("an empty library offers to add a music folder", first == "Your music, while you play", first)

    add_folder(window, songs, "main .first button.btn.primary")
    listed = wait_until(lambda: row_sub(window, "Loop Music") == "Playlist · 4 songs", tries=150)
    check("\"Add a music folder\" through the GTK chooser lists the WAVs and the broken file",
          listed and settings()["music_folders"] == [songs], f"{row_sub(window, 'Loop Music')!r}, {settings()['music_folders']}")

    window.click_xpath("//nav[@aria-label='Your library']//button[.//span[@class and normalize-space()='Loop Music']]")
    titles = window.wait_page("return [...document.querySelectorAll('.view .song .name')].map((n) => n.textContent).join();",
                              "Alpha,Beta,Broken,Gamma")
    artist = window.page("return document.querySelector('.view .song .sub')?.textContent ?? null;").get("v")
    check("the folder lists its tagged songs in path order", titles == "Alpha,Beta,Broken,Gamma" and artist == "Loopers",
          f"{titles!r}, {artist!r}")

    window.click("[title='Play Alpha']")
    playing = wait_dock(window, lambda s: s["title"] == "Alpha" and s["playing"] and s["time"] > 0.3)
    check("a WAV plays from the asset origin", playing and playing.get("title") == "Alpha" and playing.get("time", 0) > 0.3,
          playing)

    window.page("const s = document.querySelector('input[aria-label=Position]'); s.value = '1.5';"
                "s.dispatchEvent(new Event('input', { bubbles: true })); return true;")
    time.sleep(0.6)
    seeked = dock_state(window)
    check("seeking to 1.5 s goes on from there", seeked and 1.5 <= seeked["time"] < 3.2 and seeked["playing"], seeked)

    window.click("[title='Play Broken']")
    skipped = wait_dock(window, lambda s: s["title"] == "Gamma" and s["playing"] and s["time"] > 0.2)
    check("the broken file is skipped to the next song",
          skipped and skipped.get("title") == "Gamma" and skipped.get("alert") == "Skipped Broken: it could not be played.",
          skipped)

    window.click("section[aria-label='Now playing'] button[aria-label=Pause]")
    paused = wait_dock(window, lambda s: not s["playing"], tries=50)
    saved = json.loads(window.page("return localStorage.getItem('corvanel.music.last');").get("v") or "null")
    window.page("location.reload(); return true;")
    time.sleep(1)
    window.wait_page("return typeof window.__CORVANEL__ === 'object' && !!document.querySelector('nav');", True)
    open_music(window)
    back = wait_dock(window, lambda s: s["title"] == "Gamma")
    time.sleep(0.8)
    still = dock_state(window)
    check("a reload brings the song back paused at its time",
          saved and back and still and still["title"] == "Gamma" and not still["playing"]
          and abs(still["time"] - saved["time"]) < 0.3 and saved["time"] > 0.2, f"{paused}, {saved}, {still}")

    add_folder(window, formats, "nav[aria-label='Your library'] button[aria-label='Add a music folder']")
    count = wait_until(lambda: row_sub(window, "Formats") == f"Playlist · {len(playable)} songs", tries=150)
    check(f"every generated format is listed ({', '.join(playable)})", count and len(playable) == len(encoders),
          row_sub(window, "Formats"))
    window.click_xpath("//nav[@aria-label='Your library']//button[.//span[@class and normalize-space()='Formats']]")
    window.wait_page("return document.querySelector('.view h1')?.textContent ?? null;", "Formats")
    time.sleep(0.3)
    for ext in playable:
        name = "tone-" + ext
        try:
            window.click(f"[title='Play {name}']")
        except RuntimeError as error:
            check(f"a .{ext} file plays in the window", False, error)
            continue
        got = wait_dock(window, lambda s: s["title"] == name and (s["time"] > 0.4 or s["alert"]), tries=100)
        check(f"a .{ext} file plays in the window",
              got and got["title"] == name and got["time"] > 0.4 and not got["alert"], got)

    if not services:
        print("note: no loopback services; the Spotify checks are left out", file=sys.stderr)
        return
    window.type_into("input[aria-label='Search your music and Spotify']", "loop\ue007")
    found = window.wait_page("return [...document.querySelectorAll('.view h2')].map((h) => h.firstChild.textContent.trim()).join();",
                             "In your music,Songs,Albums", tries=150)
    song = window.page("return [...document.querySelectorAll('.view .song .name')].some((n) => n.textContent === 'Loopback Song');").get("v")
    check("a Spotify search through the online service shows \"Songs\"", found == "In your music,Songs,Albums" and song is True,
          f"{found!r}, {song!r}, {window.text('.right')!r}")

    window.click("[role=group][aria-label='Loopback Album'] .open")
    window.wait_page("return document.querySelector('.view h1')?.textContent ?? null;", "Loopback Album")
    window.click_xpath("//div[@class and contains(@class,'actions')]//button[normalize-space()='Save to your library']")
    saved_button = window.wait_page(
        "return [...document.querySelectorAll('.view .actions button')].some((b) => b.textContent.trim() === 'Saved');", True)
    links = wait_until(lambda: settings().get("spotify_links") or None, tries=50) or []
    check("a saved album lands in settings.json",
          saved_button is True and len(links) == 1 and links[0]["kind"] == "album" and links[0]["id"] == "2aLbUm0001"
          and links[0]["title"] == "Loopback Album", f"{saved_button}, {links}")


run_flow("the Music screen flow", flow,
         lambda: Window(binary, data, log_path=os.path.join(work, "music-window.log")))
