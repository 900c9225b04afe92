"""The terms gate in the real window on the real back end: while "Before you start"
is open, Ctrl+N opens nothing and a file dragged onto the Library shows nothing and is
not taken; once the terms are accepted, both work.
    python3 flows/terms_gate.py <program> <work-dir>"""
import json
import os
import sys

from wd import Window, check, run_flow

binary, work = sys.argv[1], sys.argv[2]
data = os.path.join(work, "data")
mod = os.path.join(work, "sodium.jar")
refusal = "Mods go into an instance: open it and drop them on its Content tab."
gate_title = "return document.querySelector('dialog[open] h2')?.textContent ?? null;"


def through_shell(w, event, payload):
    """Emits `event` as the shell reports a drag over the window and gives back the
    Library's drop note and error line once the page has handled it: a listener added
    now hears the event after the Library's own, and a turn of the event loop later what
    that changed is drawn."""
    return w.page("const bridge = window.__CORVANEL__; let heard;"
                  "const got = new Promise((resolve) => (heard = resolve));"
                  f"const stop = await bridge.listen({json.dumps(event)}, () => heard());"
                  "await bridge.invoke('plugin:event|emit', {event: " + json.dumps(event) +
                  ", payload: " + json.dumps(payload) + "});"
                  "await got; await stop(); await new Promise((resolve) => setTimeout(resolve, 0));"
                  "return [document.querySelector('main .msg.note.drop')?.textContent.trim() ?? null,"
                  " document.querySelector('main .msg.drop[role=alert]')?.textContent.trim() ?? null];").get("v")


def ctrl_n(w):
    keys = {"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": "\ue009"}, {"type": "keyDown", "value": "n"},
        {"type": "keyUp", "value": "n"}, {"type": "keyUp", "value": "\ue009"}]}
    w.call("POST", f"/session/{w.session}/actions", {"actions": [keys]})
    w.call("DELETE", f"/session/{w.session}/actions")


def flow(w):
    title = w.wait_page(gate_title, "Before you start", tries=300)
    check("a fresh start opens the terms gate", title == "Before you start", title)

    hover = through_shell(w, "drag-enter", {"paths": [mod], "position": {"x": 400, "y": 300}})
    check("under the gate a drag shows no drop note", hover == [None, None], hover)
    dropped = through_shell(w, "drag-drop", {"paths": [mod], "position": {"x": 400, "y": 300}})
    check("under the gate a dropped file is not taken", dropped == [None, None], dropped)
    ctrl_n(w)

    w.click("dialog[open] footer .btn.primary")
    gone = w.wait_page(gate_title, None, tries=200)
    check("Accept closes the gate", gone is None, gone)
    # The Library leaves drops to an open New instance dialog, so this refusal also
    # shows that the held Ctrl+N opened nothing.
    dropped = through_shell(w, "drag-drop", {"paths": [mod], "position": {"x": 400, "y": 300}})
    check("after Accept a dropped mod file gets the Library's answer, so the held Ctrl+N opened nothing",
          dropped == [None, refusal], dropped)
    ctrl_n(w)
    title = w.wait_page(gate_title, "New instance", tries=200)
    check("after Accept Ctrl+N opens New instance", title == "New instance", title)


def main():
    os.makedirs(data, exist_ok=True)
    with open(mod, "wb") as f:
        f.write(b"PK\x05\x06" + b"\x00" * 18)
    run_flow("the terms gate flow", flow, lambda: Window(binary, data, log_path=os.path.join(work, "driver.log")))


main()
