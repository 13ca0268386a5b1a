"""What the browser tests share: a headless Chromium driven through
chromedriver (Debian's chromium and chromium-driver, python3-selenium),
the station host or the real program behind it, and waits on conditions.

A machine without them skips the tests, saying which is missing: exit
code 77, which CTest counts as skipped."""

import io
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import WebDriverException
except ImportError:  # said by missing() below
    webdriver = None

try:
    from PIL import Image
except ImportError:
    Image = None


def missing():
    """Why the browser tests cannot run here, or None."""
    if webdriver is None:
        return "python3-selenium is not installed (scripts/install-deps.sh installs it)"
    if Image is None:
        return "python3-pil is not installed (scripts/install-deps.sh installs it)"
    if not find_chromium():
        return "no chromium on PATH or in PALISAR_CHROMIUM (Debian's package chromium)"
    if not find_chromedriver():
        return "no chromedriver on PATH (Debian's package chromium-driver)"
    return None


def find_chromium():
    return os.environ.get("PALISAR_CHROMIUM") or shutil.which("chromium") or \
        shutil.which("chromium-browser")


def find_chromedriver():
    return os.environ.get("PALISAR_CHROMEDRIVER") or shutil.which("chromedriver")


def time_scale():
    try:
        return max(1, int(os.environ.get("PALISAR_TEST_TIME_SCALE", "1")))
    except ValueError:
        return 1


def wait_for(what, predicate, seconds=10.0, every=0.05):
    """Waits until predicate() is true; False after the limit (stretched
    by PALISAR_TEST_TIME_SCALE). Never a fixed sleep in a test."""
    end = time.monotonic() + seconds * time_scale()
    while True:
        try:
            if predicate():
                return True
        except Exception:  # a page between two states: try again
            pass
        if time.monotonic() > end:
            sys.stderr.write("waited in vain for: %s\n" % what)
            return False
        time.sleep(every)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """One headless Chromium with a private profile, at a fixed viewport."""

    def __init__(self, width=800, height=600, extra=()):
        self.profile = tempfile.mkdtemp(prefix="palisar-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = find_chromium()
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-extensions", "--hide-scrollbars",
                     "--force-device-scale-factor=1", "--user-data-dir=" + self.profile,
                     "--window-size=%d,%d" % (width, height)):
            options.add_argument(flag)
        for flag in extra:
            options.add_argument(flag)
        # Chromium will not start as root with its sandbox; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        service = Service(executable_path=find_chromedriver())
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_window_size(width, height)
        self.tabs = [self.driver.current_window_handle]

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def reset(self):
        """Back to one blank tab, as a test found it."""
        for tab in self.driver.window_handles[1:]:
            self.driver.switch_to.window(tab)
            self.driver.close()
        self.driver.switch_to.window(self.driver.window_handles[0])
        self.driver.get("about:blank")
        self.tabs = [self.driver.current_window_handle]

    def open(self, url):
        self.driver.get(url)

    def new_tab(self, url):
        self.driver.switch_to.new_window("tab")
        self.tabs.append(self.driver.current_window_handle)
        self.driver.get(url)
        return self.driver.current_window_handle

    def to(self, tab):
        self.driver.switch_to.window(tab)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def connected(self, label):
        """Waits until the page says it is connected, as `label`."""
        return wait_for(label + " connected",
                        lambda: self.status_text() == label + " \u00b7 connected")

    def fills(self, colour):
        """Waits until the page's corner is `colour`."""
        return wait_for("the page filled with %s" % (colour,),
                        lambda: near(self.pixel(5, 5), colour, 8))

    def status_text(self):
        return self.js("return document.getElementById('status').textContent")

    def screenshot(self):
        return Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")

    def pixel(self, x, y):
        return self.screenshot().getpixel((x, y))

    def lines(self):
        """The alert's lines as the page laid them out: text and box."""
        return self.js("""
            return Array.from(document.querySelectorAll('#alert div')).map(function (d) {
              var r = d.getBoundingClientRect();
              return {text: d.textContent, left: r.left, top: r.top, right: r.right,
                      bottom: r.bottom, size: parseFloat(d.style.fontSize)};
            });""")


def near(colour, expected, slack=40):
    return all(abs(a - b) <= slack for a, b in zip(colour, expected))


def count_near(image, expected, slack=40, step=4):
    """How many sampled pixels of `image` are near `expected`."""
    w, h = image.size
    n = 0
    for y in range(0, h, step):
        for x in range(0, w, step):
            if near(image.getpixel((x, y)), expected, slack):
                n += 1
    return n


class Host:
    """The station server alone (web_station_host), driven by lines."""

    def __init__(self, port=None, **settings):
        self.port = port or free_port()
        self.exe = os.environ["PALISAR_STATION_HOST"]
        args = [self.exe, "port=%d" % self.port] + \
            ["%s=%s" % (k, v) for k, v in settings.items()]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        self.out = []
        self.err = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(self.process.stdout, self.out),
                         daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.err),
                         daemon=True).start()
        if not wait_for("the host ready", lambda: self.has("ready %d" % self.port)):
            raise RuntimeError("station host did not start: %s" % "".join(self.err))
        self.published = 0

    def _read(self, stream, into):
        for line in stream:
            with self.lock:
                into.append(line.rstrip("\n"))

    def has(self, line, stream=None):
        with self.lock:
            return line in (self.out if stream is None else stream)

    def count(self, line):
        with self.lock:
            return self.out.count(line)

    def stderr_has(self, text):
        with self.lock:
            return any(text in line for line in self.err)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        self.published += 1
        assert wait_for("published %d" % self.published,
                        lambda: self.has("published %d" % self.published))

    def show(self, station, identity, fill, ink, text, blinks=0):
        self.send("show %s %d %s %s %d %s" % (station or "-", identity, fill, ink, blinks,
                                              text.replace("\n", "\\n")))

    def hide(self, station, identity):
        self.send("hide %s %d" % (station or "-", identity))

    def url(self, query=""):
        return "http://127.0.0.1:%d/%s" % (self.port, query)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
            except BrokenPipeError:
                pass
            try:
                self.process.wait(timeout=10 * time_scale())
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._close_pipes()
        return self.process.returncode

    def kill(self):
        self.process.kill()
        self.process.wait()

    def _close_pipes(self):
        for pipe in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                pipe.close()
            except (OSError, ValueError):
                pass


def main():
    """Runs the tests of the calling module, or skips them all with the
    reason when this machine cannot."""
    why = missing()
    if why:
        print("SKIPPED: " + why)
        sys.exit(SKIP)
    unittest.main(module="__main__", verbosity=2)
