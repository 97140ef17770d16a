"""The real program on a private desktop, for the resource benchmarks.

Xvfb, a private session bus with a stand-in tray (StatusNotifierWatcher), the dev
service on free loopback ports, and WebKitWebDriver, which starts the program
(pointed at that service, with a home of its own) and drives its page. Plus what
the benchmarks read about the program's processes from /proc: proportional set
size (PSS) and, per thread, CPU time and voluntary context switches (wakeups).

Runs under Debian's own interpreter (/usr/bin/python3): the tray stand-in needs
PyGObject (python3-gi).
"""
import ctypes
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request

from process_tree import ProcessTree

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATIENCE = 600.0

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, what, timeout=PATIENCE, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(step)


class TrayStandIn:
    """Plays the desktop's tray, so that closing the window hides it."""

    def __init__(self, bus_address):
        self.items = []
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        ready = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(bus_address, ready), daemon=True)
        self._thread.start()
        if not ready.wait(30):
            raise RuntimeError("the tray stand-in did not start")

    def _run(self, bus_address, ready):
        self._context.push_thread_default()
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        conn = Gio.DBusConnection.new_for_address_sync(bus_address, flags, None, None)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)

        def on_call(connection, sender, path, iface, method, params, invocation):
            if method == "RegisterStatusNotifierItem":
                service = params.unpack()[0]
                self.items.append(sender + service if service.startswith("/") else service)
            invocation.return_value(None)

        def on_get(connection, sender, path, iface, prop):
            if prop == "RegisteredStatusNotifierItems":
                return GLib.Variant("as", self.items)
            if prop == "IsStatusNotifierHostRegistered":
                return GLib.Variant("b", True)
            return GLib.Variant("i", 0)

        conn.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
        Gio.bus_own_name_on_connection(conn, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: ready.set(), None)
        self._conn = conn
        self._loop.run()

    def stop(self):
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, lambda: self._loop.quit())
        self._thread.join(5)


class XClose:
    """Asks a top-level window to close, as a close button does (WM_DELETE_WINDOW)."""

    class _ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    def __init__(self, display):
        self._x = ctypes.CDLL("libX11.so.6")
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XInternAtom.restype = ctypes.c_ulong
        self._x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self._x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                       ctypes.c_void_p]
        self._x.XFlush.argtypes = [ctypes.c_void_p]
        self._display = self._x.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError("cannot open display " + display)

    def close(self, window):
        event = self._ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = self._x.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = self._x.XInternAtom(self._display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        self._x.XSendEvent(self._display, window, 0, 0, ctypes.byref(event))
        self._x.XFlush(self._display)


def windows_of(display, pid):
    """Top-level windows of pid: (id, viewable)."""
    env = dict(os.environ, DISPLAY=display)
    listing = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    found = []
    for line in listing.splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        wid = int(line.split()[0], 16)
        prop = subprocess.run(["xprop", "-id", hex(wid), "_NET_WM_PID"], env=env, capture_output=True,
                              text=True).stdout
        if prop.strip().endswith("= " + str(pid)):
            info = subprocess.run(["xwininfo", "-id", hex(wid)], env=env, capture_output=True, text=True).stdout
            viewable = "IsViewable" in info
            width = int(next((ln.split(":")[1] for ln in info.splitlines() if "Width:" in ln), "0"))
            found.append((wid, viewable, width))
    return found


class World:
    def __init__(self, program, dev_service, webdriver="WebKitWebDriver", keep=False):
        self.program = os.path.realpath(program)
        self.keep = keep
        self.root = tempfile.mkdtemp(prefix="gbx-bench-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(self.home, "Desktop"))
        for sub in ("runtime", "data", "config", "cache", "bus"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        self.procs = []
        self._start_desktop()
        self.tray = TrayStandIn(self.bus_address)
        self._start_service(dev_service)
        self._start_driver(webdriver)
        self.session = None

    # ---- desktop
    def _spawn(self, args, env=None, out=None, pass_fds=()):
        out_file = open(out, "w") if out else subprocess.DEVNULL
        proc = subprocess.Popen(args, env=env, stdout=out_file, stderr=subprocess.STDOUT if out else out_file,
                                pass_fds=pass_fds, start_new_session=True)
        self.procs.append(proc)
        return proc

    def _read_line_from(self, args):
        """Starts args with "{fd}" replaced by a pipe's writing end and reads the line written there."""
        r, w = os.pipe()
        self._spawn([a.replace("{fd}", str(w)) for a in args], pass_fds=(w,))
        os.close(w)
        with os.fdopen(r) as f:
            return f.readline().strip()

    def _start_desktop(self):
        self.display = ":" + self._read_line_from(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1920x1080x24",
                                                    "-nolisten", "tcp"])
        conf = os.path.join(self.root, "bus", "session-bus.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONFIG.format(dir=os.path.join(self.root, "bus")))
        self.bus_address = self._read_line_from(["dbus-daemon", "--config-file=" + conf, "--nofork",
                                                  "--nopidfile", "--print-address={fd}"])
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("GTK_USE_PORTAL", None)
        env.update({
            "DISPLAY": self.display, "GDK_BACKEND": "x11", "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1", "MESA_SHADER_CACHE_DISABLE": "true",
            "HOME": self.home, "no_proxy": "127.0.0.1,localhost", "NO_PROXY": "127.0.0.1,localhost",
        })
        self.env = env

    def data_folder(self):
        return os.path.join(self.root, "data", "app.glimmerbox.desktop")

    def write_preferences(self, **prefs):
        os.makedirs(self.data_folder(), exist_ok=True)
        with open(os.path.join(self.data_folder(), "preferences.json"), "w") as f:
            json.dump(prefs, f)

    # ---- dev service
    def _start_service(self, binary):
        self.api_port, self.auth_port = free_port(), free_port()
        self.service_dir = os.path.join(self.root, "dev-service")
        out = os.path.join(self.root, "dev-service.out")
        self._spawn([binary, f"--api-port={self.api_port}", f"--auth-port={self.auth_port}",
                     f"--data-dir={self.service_dir}", "--limit=100000"], env=self.env, out=out)

        def banner():
            with open(out) as f:
                text = f.read()
            return text if "Stop with Ctrl+C" in text else None

        text = wait_until(banner, "the dev service")
        for line in text.splitlines():
            if "demo account" in line:
                self.email = line.split()[-1]
            if "password" in line:
                self.password = line.split()[-1]
        self.env["GLIMMERBOX_TEST_API_BASE_URL"] = f"http://127.0.0.1:{self.api_port}"
        self.env["GLIMMERBOX_TEST_SUPABASE_URL"] = f"http://127.0.0.1:{self.auth_port}"

    def received_uploads(self):
        """The service's records of the uploads it stored."""
        folder = os.path.join(self.service_dir, "uploads")
        records = []
        if not os.path.isdir(folder):
            return records
        for name in os.listdir(folder):
            if name.endswith(".json"):
                try:
                    with open(os.path.join(folder, name)) as f:
                        record = json.load(f)
                except (OSError, ValueError):
                    continue
                if isinstance(record, dict) and "file_name" in record:
                    records.append(record)
        return records

    # ---- driver and page
    def _start_driver(self, webdriver):
        self.driver_port = free_port()
        self.driver = self._spawn([webdriver, "--host=127.0.0.1", f"--port={self.driver_port}"], env=self.env,
                                  out=os.path.join(self.root, "webdriver.log"))
        wait_until(lambda: self._status_ok(), "WebKitWebDriver")

    def _status_ok(self):
        try:
            self._call("GET", "/status")
            return True
        except OSError:
            return False

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.driver_port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=PATIENCE) as reply:
            return json.loads(reply.read() or b"{}").get("value")

    def start(self):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.program, "args": ["--automation"]}}}}
        self.started_at = time.monotonic()
        self.session = self._call("POST", "/session", caps)["sessionId"]
        wait_until(lambda: self.execute("return document.readyState;") == "complete", "the page")
        self.tree = ProcessTree(self._program_pid())
        return self.tree

    def stop_program(self):
        """Ends the WebDriver session, and with it the program; waits until it is gone."""
        pid = self.tree.root
        self._call("DELETE", f"/session/{self.session}")
        self.session = None

        def gone():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    return f.read().split()[2] == "Z"
            except OSError:
                return True
        wait_until(gone, "the program to end")

    def _program_pid(self):
        def find():
            for pid in ProcessTree(self.driver.pid).pids():
                try:
                    if os.path.realpath(f"/proc/{pid}/exe") == self.program:
                        return pid
                except OSError:
                    pass
            return None
        return wait_until(find, "the program's process")

    def execute(self, script, args=()):
        return self._call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, args=()):
        return self._call("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def click_answer_ms(self, button_id, watched_id):
        """Clicks a button inside the page and times, on the page's own clock, how long
        the program takes to answer it: from the click until the page's markup under
        watched_id changes (the click goes to the program, the change comes back as a
        patch). -1 when nothing changed within 10 s."""
        return self.execute_async(
            "const [buttonId, watchedId, done] = arguments;"
            "const watched = document.getElementById(watchedId);"
            "let start = 0;"
            "const observer = new MutationObserver(() => { observer.disconnect(); done(performance.now() - start); });"
            "observer.observe(watched, {attributes: true, childList: true, subtree: true});"
            "setTimeout(() => { observer.disconnect(); done(-1); }, 10000);"
            "start = performance.now();"
            "document.getElementById(buttonId).click();", [button_id, watched_id])

    def shown(self, element_id):
        return self.execute(
            "const el = document.getElementById(arguments[0]); if (!el) return false;"
            "return el.checkVisibility({checkOpacity: true, checkVisibilityCSS: true});", [element_id])

    def text(self, element_id):
        return self.execute("const el = document.getElementById(arguments[0]); return el ? el.textContent : null;",
                            [element_id])

    def click(self, element_id):
        found = self._call("POST", f"/session/{self.session}/element",
                           {"using": "css selector", "value": f'[id="{element_id}"]'})
        element = next(iter(found.values()))
        self._call("POST", f"/session/{self.session}/element/{element}/click", {})
        return element

    def type_into(self, element_id, text):
        element = self.click(element_id)
        self._call("POST", f"/session/{self.session}/element/{element}/clear", {})
        self._call("POST", f"/session/{self.session}/element/{element}/value", {"text": text})

    def sign_in(self):
        wait_until(lambda: self.shown("signin-reminder-overlay"), "the sign-in reminder")
        self.click("signin-reminder-close")
        wait_until(lambda: not self.shown("signin-reminder-overlay"), "the reminder to close")
        self.click("signin-email-btn")
        wait_until(lambda: self.shown("email-signin-overlay"), "the email dialog")
        self.type_into("email-signin-input", self.email)
        self.type_into("password-signin-input", self.password)
        self.click("email-signin-submit")
        wait_until(lambda: self.text("auth-chip") == "Signed In", "signed in")

    def wait_watcher_active(self):
        self.click("nav-settings-btn")
        wait_until(lambda: self.text("watcher-summary") == "Active" or None, "the watcher to run")
        self.click("nav-dashboard-btn")

    def hide_window(self):
        """Closes the window as a close button does; with the tray present it hides."""
        closer = XClose(self.display)
        pid = self.tree.root

        def hidden():
            shown = [w for w in windows_of(self.display, pid) if w[1] and w[2] > 100]
            for wid, _, _ in shown:
                closer.close(wid)
            return not shown
        wait_until(lambda: self.tray.items, "the tray icon to register")
        wait_until(hidden, "the window to hide", step=1.0)

    def close(self):
        if self.session:
            try:
                self._call("DELETE", f"/session/{self.session}")
            except OSError:
                pass
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        self.tray.stop()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)
