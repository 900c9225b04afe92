#!/usr/bin/env python3
"""Times how long the Friends screen takes to apply a poll of many friends and
shares, in the real window against the real back end, with the online service
faked here on loopback. Every answer of the fake flips each friend's online state,
so every poll changes every row.
  friends_poll.py <program> <work-dir> [friends] [shares] [polls]"""
import base64
import http.server
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window, wait_until  # noqa: E402

binary, work = sys.argv[1], sys.argv[2]
friends, shares, polls = (int(sys.argv[i]) if len(sys.argv) > i else d for i, d in ((3, 200), (4, 50), (5, 21)))
# "all": every poll flips every friend's online state; "one": only the first friend's.
changes = os.environ.get("CORVANEL_BENCH_CHANGES", "all")
data = f"{work}/data"
services = os.path.join(os.path.dirname(os.path.dirname(binary)), "tests", "corvanel_fake_game_services")
player_uuid = "6a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"  # the account the fake services seal
token = "bench-token"


class Online:
    def __init__(self):
        self.lock = threading.Lock()
        self.round = 0
        self.now = int(time.time())

    def friends(self):
        with self.lock:
            self.round += 1
            lit = self.round % 2
        return {"friends": [{"uuid": f"{i:032x}", "name": f"Friend_{i:03d}", "online": (i + lit) % 2 == 0 if changes == "all" or i == 0 else i % 3 == 0,
                             "lastSeen": self.now - i * 600, "since": self.now} for i in range(friends)],
                "incoming": [{"uuid": f"a{i:031x}", "name": f"Asker_{i}", "created": self.now} for i in range(3)],
                "outgoing": [{"uuid": f"b{i:031x}", "name": f"Waiting_{i}", "created": self.now} for i in range(3)]}

    def shares(self):
        def share(i):
            if i % 2:
                return {"kind": "pack", "title": f"Pack {i}", "payload": {"project": f"p{i}", "version": "AbCdEf12"}}
            return {"kind": "modpack", "title": f"Modpack {i}",
                    "payload": {"minecraft": "1.21.11", "mods": [{"project": "m", "version": "AbCdEf12"}] * 30}}
        return {"shares": [dict(share(i), id=f"s-{i}", **{"from": "0" * 32}, fromName="Friend_000",
                                created=self.now - i * 3600) for i in range(shares)]}


# Every friend wears the same inline skin: the back end keeps it, and the page loads
# nothing from outside.
face = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="
profile = {"id": "0", "name": "x", "properties": [{"name": "textures", "value": base64.b64encode(
    json.dumps({"textures": {"SKIN": {"url": face}}}).encode()).decode()}]}


def start_online(online):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/online/v1/friends":
                value, status = online.friends(), 200
            elif self.path == "/online/v1/shares":
                value, status = online.shares(), 200
            elif self.path.startswith("/session/minecraft/profile/"):
                value, status = profile, 200
            else:
                value, status = {"error": "not here"}, 404
            body = json.dumps(value).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def prepare():
    folder = f"{data}/instances/bench"
    os.makedirs(f"{folder}/config/corvanel", exist_ok=True)
    with open(f"{data}/settings.json", "w") as f:
        json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False,
                   "theme": "dark"}, f)
    with open(f"{folder}/corvanel.json", "w") as f:
        json.dump({"id": "bench", "name": "Bench", "minecraft": "1.21.11", "fabric_loader": "0.19.5",
                   "preset": "blank", "created_ms": 1000}, f)
    with open(f"{folder}/config/corvanel/online.json", "w") as f:
        json.dump({player_uuid: {"token": token, "expires": int(time.time() * 1000) + 86_400_000}}, f)
    subprocess.run([services, "--account", data], check=True, timeout=30)


# In the page, before the screen is built: its minute-long poll runs every 400 ms. The
# bridge cannot be wrapped (it is frozen), so a heartbeat of posted messages keeps the
# page's thread in view: the gap between the last beat before a change of the page and
# the first beat after it is the time the thread was held by applying the reply (with
# the bridge's own decoding of it) and laying the page out.
measure = """
  const done = arguments[arguments.length - 1];
  const times = [];
  const realInterval = window.setInterval;
  window.setInterval = (fn, ms, ...rest) => realInterval(fn, ms === 60000 ? 400 : ms, ...rest);
  let lastBeat = performance.now();
  let changedAfter = null;
  const beat = new MessageChannel();
  beat.port1.onmessage = () => {
    const now = performance.now();
    if (changedAfter !== null) {
      times.push(now - changedAfter);
      changedAfter = null;
    }
    lastBeat = now;
    if (!window.__friendsStop) beat.port2.postMessage(0);
  };
  beat.port2.postMessage(0);
  const seen = new MutationObserver(() => {
    document.querySelector('main').offsetHeight;
    if (changedAfter === null) changedAfter = lastBeat;
  });
  seen.observe(document.querySelector('main'), { childList: true, subtree: true, characterData: true, attributes: true });
  window.__friendsTimes = times;
  [...document.querySelectorAll('nav[aria-label=Main] button')].find((b) => b.textContent.includes('Friends')).click();
  done(true);
"""


def main():
    os.makedirs(data, exist_ok=True)
    prepare()
    online = Online()
    server, base = start_online(online)
    endpoints = f"{work}/endpoints.json"
    with open(endpoints, "w") as f:
        json.dump({"online_base": base + "/online", "session_server": base}, f)
    try:
        with Window(binary, data, env={"CORVANEL_TEST_ENDPOINTS": endpoints, "CORVANEL_ONLINE": None}) as w:
            w.wait_page("return !!document.querySelector('[aria-label=\"Open Bench\"]');", True)
            w.run_async(measure)
            wait_until(lambda: (w.page("return window.__friendsTimes.length;").get("v") or 0) >= polls + 3,
                       tries=600)
            times = w.page("window.__friendsStop = true; return window.__friendsTimes;").get("v") or []
            rows = w.page("return document.querySelectorAll('main li').length;").get("v")
            # A frame alone: one row's text changed by hand, timed as the polls are (the
            # page laid out, then the thread's next turn), so what the page's own work
            # adds to a poll shows against what any change of the page costs.
            frame = w.page("""
              const sub = document.querySelector('main li .sub');
              const times = [];
              for (let round = 0; round < 10; round++) {
                await new Promise((r) => setTimeout(r, 100));
                const t = performance.now();
                sub.textContent = 'Last seen ' + round + 'm ago';
                document.querySelector('main').offsetHeight;
                await new Promise((resolve) => {
                  const beat = new MessageChannel();
                  beat.port1.onmessage = resolve;
                  beat.port2.postMessage(0);
                });
                times.push(performance.now() - t);
              }
              return times.sort((a, b) => a - b);
            """).get("v") or []
            # The bridge's part alone, on the Library (no poll, nothing drawn): the
            # longest hold of the thread while a bare friends_get is answered.
            w.click_xpath("//nav[@aria-label='Main']//button[normalize-space()='Library']")
            bridge = w.page("""
              const holds = [];
              for (let round = 0; round < 10; round++) {
                let last = performance.now(), longest = 0, running = true;
                const beat = new MessageChannel();
                beat.port1.onmessage = () => {
                  const now = performance.now();
                  longest = Math.max(longest, now - last);
                  last = now;
                  if (running) beat.port2.postMessage(0);
                };
                beat.port2.postMessage(0);
                await window.__CORVANEL__.invoke('friends_get');
                await new Promise((r) => setTimeout(r, 20));
                running = false;
                holds.push(longest);
              }
              return holds.sort((a, b) => a - b);
            """).get("v") or []
    finally:
        server.shutdown()
    # The first changes are the screen's chunk and its first reply building the page;
    # the last `polls` are polls over a built page.
    build, applied = (max(times[:-polls]), sorted(times[-polls:])) if len(times) > polls else (None, sorted(times))
    median = lambda values: values and round(sorted(values)[len(values) // 2], 1)  # noqa: E731
    print(json.dumps({"friends": friends, "shares": shares, "changes": changes, "rows": rows,
                      "build_ms": build and round(build, 1), "polls": len(applied), "median_ms": median(applied),
                      "max_ms": applied and round(applied[-1], 1), "frame_alone_median_ms": median(frame),
                      "bridge_alone_median_ms": median(bridge)}))


main()
