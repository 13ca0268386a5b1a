#!/usr/bin/python3
"""The station page in a real browser, against the station server alone:
what a screen shows, how it comes and goes, and what a tap sends back."""

import http.server
import threading
import time
import unittest
import urllib.error
import urllib.request

import browser
from browser import Browser, Host, count_near, near, wait_for

RED = (255, 0, 0)
WHITE = (255, 255, 255)
DARK = (17, 17, 17)


def status_of(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.hosts = []

    def tearDown(self):
        self.browser.reset()
        for host in self.hosts:
            host.stop()

    def host(self, **settings):
        host = Host(**settings)
        self.hosts.append(host)
        return host

    def test_alert_fills_the_page_in_its_colours_and_clears_on_hide(self):
        host = self.host()
        self.browser.open(host.url("?station=FOH"))
        self.assertTrue(self.browser.connected("FOH"))
        self.assertTrue(near(self.browser.pixel(400, 300), DARK, 8))
        host.show("FOH", 5, "#FF0000", "#FFFFFF", "Stand by")
        self.assertTrue(self.browser.fills(RED))
        shot = self.browser.screenshot()
        self.assertGreater(count_near(shot, WHITE, 30, 2), 50, "white text on the red")
        width, height = shot.size
        self.assertTrue(near(shot.getpixel((width - 3, height - 3)), RED, 8), "the whole viewport")
        host.hide("FOH", 5)
        self.assertTrue(self.browser.fills(DARK))
        self.assertTrue(self.browser.connected("FOH"))

    def test_an_alert_already_up_shows_when_the_page_connects(self):
        host = self.host()
        host.show("Stage", 3, "#0000FF", "#FFFFFF", "Places")
        self.browser.open(host.url("?station=Stage"))
        self.assertTrue(self.browser.fills((0, 0, 255)))
        self.assertEqual([line["text"] for line in self.browser.lines()], ["Places"])

    def test_stations_are_addressed_apart(self):
        host = self.host()
        foh = self.browser.driver.current_window_handle
        self.browser.open(host.url("?station=FOH"))
        stage = self.browser.new_tab(host.url("?station=Stage"))
        self.assertTrue(self.browser.connected("Stage"))
        host.show("Stage", 1, "#00FF00", "#000000", "Go")
        self.assertTrue(self.browser.fills((0, 255, 0)))
        self.browser.to(foh)
        self.assertTrue(self.browser.connected("FOH"))
        self.assertTrue(near(self.browser.pixel(5, 5), DARK, 8), "FOH keeps its own screen")
        self.browser.to(stage)

    def test_a_click_and_a_key_acknowledge_once_each_showing(self):
        host = self.host()
        self.browser.open(host.url("?station=FOH"))
        host.show("FOH", 9, "#FFFF00", "#000000", "Ready?")
        self.assertTrue(self.browser.fills((255, 255, 0)))
        self.browser.driver.find_element("tag name", "body").click()
        self.assertTrue(wait_for("ack", lambda: host.has("ack FOH 9")))
        # A second tap on the same showing says nothing more.
        self.browser.driver.find_element("tag name", "body").click()
        host.hide("FOH", 9)
        host.show("FOH", 9, "#FFFF00", "#000000", "Ready again?")
        self.assertTrue(wait_for("new text", lambda: " ".join(
            line["text"] for line in self.browser.lines()) == "Ready again?"))
        self.browser.js("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}))")
        self.assertTrue(wait_for("second ack", lambda: host.count("ack FOH 9") == 2))

    def test_own_screen_page_acknowledges_under_no_station(self):
        host = self.host(name="Booth")
        self.browser.open(host.url())
        self.assertTrue(self.browser.connected("Booth"))
        host.show(None, 2, "#FF0000", "#FFFFFF", "Mirror")
        self.assertTrue(self.browser.fills(RED))
        self.browser.js("document.dispatchEvent(new KeyboardEvent('keydown', {key: ' '}))")
        self.assertTrue(wait_for("ack", lambda: host.has("ack - 2")))

    def test_a_lost_server_shows_at_once_and_the_page_recovers_by_itself(self):
        host = self.host()
        self.browser.open(host.url("?station=FOH"))
        host.show("FOH", 4, "#FF0000", "#FFFFFF", "Hold")
        self.assertTrue(self.browser.fills(RED))
        host.kill()
        self.assertTrue(wait_for("not connected", lambda: self.browser.status_text() ==
                                 "FOH \u00b7 not connected"))
        # Greyed: the red is gone from the fill.
        self.assertTrue(wait_for("greyed", lambda: not near(self.browser.pixel(5, 5), RED, 60)))
        again = self.host(port=host.port)
        again.show("FOH", 6, "#0000FF", "#FFFFFF", "Back")
        self.assertTrue(self.browser.fills((0, 0, 255)))
        self.assertTrue(wait_for("arrived again", lambda: again.has("arrived FOH 127.0.0.1")))

    def test_text_is_laid_out_as_text_with_its_line_breaks_and_fits(self):
        host = self.host()
        self.browser.open(host.url("?station=FOH"))
        text = "<b>not bold</b> &amp;\nsecond line\n" + " ".join(["word"] * 120)
        host.show("FOH", 1, "#000000", "#FFFFFF", text)
        self.assertTrue(wait_for("laid out", lambda: len(self.browser.lines()) > 3))
        self.assertEqual(self.browser.js("return document.querySelectorAll('#alert b').length"),
                         0)
        lines = self.browser.lines()
        self.assertEqual(lines[0]["text"], "<b>not bold</b> &amp;")
        self.assertEqual(lines[1]["text"], "second line")
        width, height = self.browser.js("return [innerWidth, innerHeight]")
        for line in lines:
            self.assertGreaterEqual(line["left"], 0)
            self.assertLessEqual(line["right"], width)
            self.assertGreaterEqual(line["top"], 0)
            self.assertLessEqual(line["bottom"], height)

    def test_a_short_word_is_big_and_a_long_text_smaller(self):
        host = self.host()
        self.browser.open(host.url("?station=FOH"))
        host.show("FOH", 1, "#FF0000", "#FFFFFF", "Go")
        self.assertTrue(wait_for("Go", lambda: self.browser.lines()[0]["text"] == "Go"))
        big = self.browser.lines()[0]["size"]
        host.hide("FOH", 1)
        host.show("FOH", 2, "#FF0000", "#FFFFFF", "x" * 492)
        self.assertTrue(wait_for("long", lambda: len(self.browser.lines()) > 1))
        self.assertGreater(big, 100)
        self.assertLess(self.browser.lines()[0]["size"], big / 4)

    def test_blinks_swap_the_colours_then_stay_normal(self):
        host = self.host()
        self.browser.open(host.url("?station=FOH"))
        self.assertTrue(self.browser.connected("FOH"))
        host.show("FOH", 1, "#FF0000", "#FFFFFF", "Blink", blinks=20)
        self.assertTrue(self.browser.fills(WHITE), "inverted: the text colour fills")
        self.assertTrue(self.browser.fills(RED))
        # Blinking, a white phase comes every half second; once the blinks
        # are over the page stays red: red throughout more than a second.
        samples = []

        def steady():
            samples.append((time.monotonic(), near(self.browser.pixel(5, 5), RED, 8)))
            if not samples[-1][1]:
                samples.clear()
            return bool(samples) and samples[-1][0] - samples[0][0] > 1.2
        self.assertTrue(wait_for("blinking over, red to stay", steady, seconds=30))

    def test_a_bad_station_name_is_said_and_nothing_else_shown(self):
        host = self.host()
        for query in ("?station=", "?station=a%20b", "?station=" + "x" * 33,
                      "?station=A&station=B", "?station=%3Cscript%3E"):
            self.browser.open(host.url(query))
            self.assertTrue(wait_for("said", lambda: self.browser.status_text()
                                     .startswith("Not a station name")), query)
            self.assertEqual(self.browser.js("return document.body.className"), "bad")
        self.assertFalse(host.has("arrived"))

    def test_a_token_is_needed_for_the_page_and_the_socket(self):
        host = self.host(token="s3cret")
        self.assertEqual(status_of(host.url("?station=FOH"))[0], 403)
        code, body = status_of(host.url("?station=FOH&token=wrong"))
        self.assertEqual((code, body), (403, b""))
        self.browser.open(host.url("?station=FOH&token=s3cret"))
        self.assertTrue(self.browser.connected("FOH"))
        self.assertTrue(wait_for("said", lambda: host.stderr_has(
            "refused: wrong or missing token")))
        self.assertFalse(host.stderr_has("s3cret"))

    def test_a_socket_from_another_sites_page_is_refused(self):
        host = self.host()
        # Another site: a page from another origin that tries the socket.
        script = ("<script>var s = new WebSocket('ws://127.0.0.1:%d/ws?station=FOH');"
                  "s.onopen = function () { document.title = 'open'; };"
                  "s.onclose = function () { document.title = 'closed'; };</script>" % host.port)

        class Other(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(script.encode())

            def log_message(self, *args):
                pass

        # Threads: Chromium opens a spare connection it may never use.
        other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Other)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        try:
            self.browser.open("http://127.0.0.1:%d/" % other.server_address[1])
            self.assertTrue(wait_for("closed", lambda: self.browser.driver.title == "closed"))
            self.assertTrue(wait_for("said", lambda: host.stderr_has(
                "refused: an Origin that is not the page's own")))
            self.assertFalse(host.has("arrived FOH 127.0.0.1"))
        finally:
            other.shutdown()
            other.server_close()

    def test_who_may_connect_is_checked_before_a_request_is_read(self):
        # (what, settings, refused): WebAllow against this machine's own
        # address, and bound beyond loopback with nothing to limit it.
        rows = [("not in WebAllow", {"allow": "10.0.0.0/8"}, True),
                ("in WebAllow", {"allow": "10.0.0.0/8, 127.0.0.1"}, False),
                ("a list naming nothing", {"allow": "nonsense"}, True)]
        for what, settings, refused in rows:
            host = self.host(**settings)
            code = None
            try:
                code = status_of(host.url("?station=FOH"))[0]
            except (OSError, urllib.error.URLError):
                pass  # closed before a byte was answered
            if refused:
                self.assertIsNone(code, what)
                self.assertTrue(wait_for("said", lambda: host.stderr_has(
                    "from 127.0.0.1 refused: not in WebAllow")), what)
            else:
                self.assertEqual(code, 200, what)
            host.stop()
        nonsense = self.host(allow="nonsense")
        self.assertTrue(wait_for("said", lambda: nonsense.stderr_has(
            'WebAllow entry "nonsense" is not an address or network')))
        open_host = self.host(bind="0.0.0.0")
        self.assertTrue(wait_for("said", lambda: open_host.stderr_has(
            "station pages are open to the network")))
        limited = self.host(bind="0.0.0.0", token="t0ken")
        self.assertFalse(limited.stderr_has("open to the network"))

    def test_pages_beyond_the_most_are_refused_until_one_goes(self):
        host = self.host(max="1")
        first = self.browser.driver.current_window_handle
        self.browser.open(host.url("?station=A"))
        self.assertTrue(self.browser.connected("A"))
        second = self.browser.new_tab(host.url("?station=B"))
        self.assertTrue(wait_for("refused", lambda: host.stderr_has("(WebMaxPages)")))
        self.assertEqual(self.browser.status_text(), "B \u00b7 not connected")
        self.browser.to(first)
        self.browser.driver.close()
        self.browser.to(second)
        self.assertTrue(self.browser.connected("B"))
        self.assertTrue(wait_for("A gone", lambda: host.has("gone A")))


if __name__ == "__main__":
    browser.main()
