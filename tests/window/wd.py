"""Shared pieces for driving the real window through WebKitWebDriver.

A flow in tests/window/flows/ is a program of its own:
    python3 flows/<name>.py <program> <work-dir>
It makes what it needs under <work-dir>, starts the program with `Window`, and
prints one "ok <name>" or "FAIL <name>: <why>" line per check (`check`)."""
import json
import os
import signal
import subprocess
import sys
import time
import urllib.error
import urllib.request


def check(name, condition, detail=""):
    print(("ok " if condition else "FAIL ") + name + ("" if condition else ": " + str(detail)), flush=True)


def wait_until(test, tries=100, pause=0.1):
    """The first true value of `test()` within `tries`, else the last one."""
    got = None
    for _ in range(tries):
        got = test()
        if got:
            return got
        time.sleep(pause)
    return got


def listening_port(pid):
    """The TCP port process `pid` listens on; None while it listens on none."""
    try:
        sockets = set()
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                sockets.add(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass  # closed meanwhile
        with open(f"/proc/{pid}/net/tcp") as table:
            rows = [row.split() for row in table.read().splitlines()[1:]]
    except OSError:
        return None
    for row in rows:
        if row[3] == "0A" and f"socket:[{row[9]}]" in sockets:  # 0A: listening
            return int(row[1].split(":")[1], 16)
    return None


def wait_for_listening_port(pid):
    """The port process `pid` binds and listens on, once it does; None once it has
    ended without. A server started on port 0 binds one of the system's choosing:
    a port picked first and handed to it could be taken by anything meanwhile."""
    def gone():
        try:
            with open(f"/proc/{pid}/stat") as stat:
                return stat.read().rpartition(")")[2].split()[0] in ("Z", "X")
        except OSError:
            return True

    # The hang guard of the C++ tests: only a driver that never starts reaches it.
    found = wait_until(lambda: listening_port(pid) or gone(), tries=1200)
    return found if found is not True else None


def chooser_open():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Open$"], capture_output=True,
                           text=True, timeout=10)
    return found.stdout.split()


def choose_in_gtk_dialog(path, attempts=3, title="Open"):
    """Types `path` into the GTK file chooser and presses Return, as a player would.
    On a loaded machine the chooser can take the first keys before its location entry
    is ready, so a chooser still open after them gets them again."""
    def still_open():
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                              text=True, timeout=10).stdout.split()

    for attempt in range(attempts):
        if attempt > 0 and not still_open():
            return  # it closed late: the keys were taken
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$"],
                               capture_output=True, text=True, timeout=20).stdout.split()
        if not found:
            raise RuntimeError("no file chooser appeared")
        subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], check=True, timeout=10)
        time.sleep(0.8)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"], check=True, timeout=10)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "15", path], check=True, timeout=30)
        time.sleep(0.4)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
        for _ in range(80):
            if not still_open():
                return
            time.sleep(0.1)
    raise RuntimeError("the file chooser did not take the path")


def game_services(binary, work):
    """Mojang and Fabric on loopback, as run.sh starts them; started here when the
    flow runs on its own."""
    if os.environ.get("CORVANEL_TEST_ENDPOINTS") and os.environ.get("CORVANEL_TEST_MINECRAFT"):
        return None, {}
    program = os.path.join(os.path.dirname(os.path.dirname(binary)), "tests", "corvanel_fake_game_services")
    endpoints = os.path.join(work, "endpoints.json")
    log = open(os.path.join(work, "services.log"), "w+")
    services = subprocess.Popen([program, endpoints], stdout=log, stderr=subprocess.STDOUT)

    def ready_line():
        log.seek(0)
        return next((line.split() for line in log.read().splitlines() if line.startswith("ready ")), None)

    ready = wait_until(ready_line, tries=200)
    if not ready:
        services.kill()
        raise RuntimeError("the fake game services did not start")
    return services, {"CORVANEL_TEST_ENDPOINTS": endpoints, "CORVANEL_TEST_MINECRAFT": ready[1],
                      "CORVANEL_TEST_CA_FILE": ready[2]}


class Window:
    """One start of the program under its own WebKitWebDriver, in automation mode,
    on `data_dir`; `env` adds to (or, with None values, removes from) the program's
    environment. Use as a context manager: leaving it closes the session and the driver.
    `script_timeout` (seconds) raises the driver's 30 s limit on a page script, and
    the wait for its answer with it, for a page that works longer."""

    def __init__(self, binary, data_dir, env=None, log_path=None, script_timeout=None):
        environment = dict(os.environ, CORVANEL_AUTOMATION="1", CORVANEL_DATA=data_dir)
        for key, value in (env or {}).items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        self.binary = os.path.realpath(binary)
        self.log = open(log_path or os.devnull, "wb")
        self.process = subprocess.Popen(["WebKitWebDriver", "--port=0", "--host=127.0.0.1"], env=environment,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.session = None
        self.script_wait = 60 if script_timeout is None else script_timeout + 60
        try:
            port = wait_for_listening_port(self.process.pid)
            if port is None:
                raise RuntimeError("WebKitWebDriver ended before it listened")
            self.driver = f"http://127.0.0.1:{port}"
            if not wait_until(self._driver_up, tries=100):
                raise RuntimeError("WebKitWebDriver did not start")
            self.session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": binary, "args": []}}}})["value"]["sessionId"]
            if script_timeout is not None:
                self.call("POST", f"/session/{self.session}/timeouts", {"script": int(script_timeout * 1000)})
            self.wait_page("return typeof window.__CORVANEL__ === 'object';", True)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def _driver_up(self):
        try:
            with urllib.request.urlopen(self.driver + "/status", timeout=2):
                return True
        except OSError:
            return False

    def call(self, method, path, body=None, timeout=60):
        request = urllib.request.Request(self.driver + path, method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"null")
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.code} {error.read()[:300]!r}") from None

    def run_async(self, script, timeout=None):
        """Runs `script` with its callback as its last argument; gives back the value
        it was called with."""
        return self.call("POST", f"/session/{self.session}/execute/async", {"script": script, "args": []},
                         timeout=timeout or self.script_wait)["value"]

    def page(self, body, timeout=None):
        """Runs the body of a page-side async function; every outcome comes back as a
        value: {ok: true, v} or {ok: false, e}. A body that runs longer than 30 s needs
        the window's `script_timeout`."""
        return self.run_async("const done = arguments[arguments.length - 1];"
                              "(async () => {" + body + "})().then((v) => done({ ok: true, v }),"
                              " (e) => done({ ok: false, e: String(e) }));", timeout)

    def invoke(self, command, args=None):
        """A command of the real back end through the page's own bridge."""
        return self.page(f"return await window.__CORVANEL__.invoke({json.dumps(command)}, {json.dumps(args or {})});")

    def wait_page(self, script, want, tries=100):
        """Polls `script` until it returns `want`; gives back the last value seen."""
        got = None
        for _ in range(tries):
            try:
                got = self.page(script).get("v")
            except RuntimeError as error:  # the page is loading again
                got = str(error)
            if got == want:
                return got
            time.sleep(0.1)
        return got

    def wait_for(self, expression, tries=300):
        """Polls a page expression until it is true; raises when it never is."""
        if self.wait_page(f"return !!({expression});", True, tries) is not True:
            raise RuntimeError("timed out: " + expression)

    def find(self, using, value):
        found = self.call("POST", f"/session/{self.session}/element", {"using": using, "value": value})["value"]
        return next(iter(found.values()))

    def click(self, css):
        self.call("POST", f"/session/{self.session}/element/{self.find('css selector', css)}/click", {})

    def click_xpath(self, path):
        self.call("POST", f"/session/{self.session}/element/{self.find('xpath', path)}/click", {})

    def type_into(self, css, text):
        """Sends keys to the element as a player would type them."""
        self.call("POST", f"/session/{self.session}/element/{self.find('css selector', css)}/value", {"text": text})

    def text(self, css="main"):
        return self.page(f"return document.querySelector({json.dumps(css)})?.innerText ?? null;").get("v")

    def close(self):
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}", timeout=20)
            except Exception:  # the program may already be gone
                pass
            self.session = None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        # The program is one instance per session bus: a start while this one is still
        # shutting down would hand over to it and exit at once. A sanitizer build can
        # take long to exit; one that outlives the wait is ended so the next start is clean.
        if not wait_until(lambda: not running_copies(self.binary), tries=300):
            left = running_copies(self.binary)
            print(f"note: the program was still running after 30 s ({left}); ending it", file=sys.stderr)
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            wait_until(lambda: not running_copies(self.binary), tries=100)
        self.log.close()


def running_copies(binary):
    """The live (not zombie) processes running `binary`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != binary:
                continue
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z":
            found.append(int(entry))
    return found


def run_flow(name, flow, window_factory):
    """Runs `flow(window)`; a step that raises becomes one failed check naming what
    the page showed, so the flows after it still run."""
    window = None
    try:
        window = window_factory()
        flow(window)
    except Exception as error:
        shown = None
        if window and window.session:
            try:
                shown = window.page("return [document.querySelector('dialog[open] h2')?.textContent ?? null,"
                                    " document.querySelector('main')?.innerText.slice(0, 300) ?? null];").get("v")
            except Exception:
                pass
        check(name, False, f"{type(error).__name__}: {error}: {shown}")
    finally:
        if window:
            window.close()
