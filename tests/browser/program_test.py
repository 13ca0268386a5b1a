#!/usr/bin/python3
"""Browser stations of the real program, in a real browser: alerts from
MIDI and OSC on the pages, stations addressed apart, a tap acknowledged
as a click on the window is, and pages that outlive the program."""

import os
import subprocess
import sys
import unittest

import browser
from browser import Browser, near, wait_for
from program import AlertWindow, OscPeer, Palisar, osc_message, sysex
import wsclient

RED = (255, 0, 0)
WHITE = (255, 255, 255)
DARK = (17, 17, 17)
YELLOW = (255, 255, 0)


class ProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.programs = []
        self.peers = []

    def tearDown(self):
        self.browser.reset()
        for program in self.programs:
            # PALISAR_TEST_LOGS=1 shows what the program said, for a failure.
            if os.environ.get("PALISAR_TEST_LOGS"):
                sys.stderr.write(program.text()[-6000:])
            program.close()
        for peer in self.peers:
            peer.close()

    def start(self, settings="", **options):
        program = Palisar(settings, **options)
        self.programs.append(program)
        return program

    def peer(self):
        peer = OscPeer()
        self.peers.append(peer)
        return peer

    def test_a_sysex_alert_fills_every_page_and_a_hide_clears_them(self):
        # (what, query, label): this Palisar's own screen, and a station
        # hosted here, which an alert message reaches too.
        rows = [("the mirror", "", "Booth"), ("a hosted station", "?station=FOH", "FOH")]
        program = self.start("Station=Booth\n")
        window = AlertWindow(program.pid)
        tabs = []
        for what, query, label in rows:
            tabs.append(self.browser.new_tab(program.url(query)))
            self.assertTrue(self.browser.connected(label), what)
        program.send(sysex(5, "S", "R", b"Stand by"))
        self.assertTrue(wait_for("the window", window.shown))
        for (what, _, _), tab in zip(rows, tabs):
            self.browser.to(tab)
            self.assertTrue(self.browser.fills(RED), what)
            self.assertEqual(" ".join(l["text"] for l in self.browser.lines()), "Stand by", what)
            self.assertTrue(near(self.browser.screenshot().getpixel(
                self.white_pixel()), WHITE, 30), what + ": white text")
        program.send(sysex(5, "H", "R"))
        for (what, _, _), tab in zip(rows, tabs):
            self.browser.to(tab)
            self.assertTrue(self.browser.fills(DARK), what)
        self.assertTrue(wait_for("the window gone", lambda: not window.shown()))
        window.close()

    def white_pixel(self):
        """A pixel inside the first line's first letter's stroke: the page
        is asked where white is, then the screenshot shows whether it is."""
        shot = self.browser.screenshot()
        line = self.browser.lines()[0]
        for y in range(int(line["top"]), int(line["bottom"]), 2):
            for x in range(int(line["left"]), int(line["right"]), 2):
                if near(shot.getpixel((x, y)), WHITE, 30):
                    return (x, y)
        return (0, 0)

    def test_an_alert_already_up_shows_as_a_page_connects(self):
        program = self.start("Station=Booth\n")
        program.send(sysex(7, "S", "G", b"Places"))
        self.assertTrue(wait_for("shown here", lambda: "Sysex received" in program.text()))
        for query in ("", "?station=Late"):
            self.browser.open(program.url(query))
            self.assertTrue(self.browser.fills((0, 153, 0)), query or "/")

    def test_stations_are_addressed_apart_over_osc(self):
        osc = browser.free_port()
        program = self.start("Station=Booth\nOscPort=%d\n" % osc)
        window = AlertWindow(program.pid)
        foh = self.browser.new_tab(program.url("?station=FOH"))
        self.assertTrue(self.browser.connected("FOH"))
        stage = self.browser.new_tab(program.url("?station=Stage"))
        self.assertTrue(self.browser.connected("Stage"))
        sender = self.peer()
        sender.send(osc, osc_message("/palisar/Stage/show", 1, "Y", "Stage only"))
        self.assertTrue(self.browser.fills(YELLOW))
        self.browser.to(foh)
        self.assertTrue(self.browser.connected("FOH"))
        self.assertTrue(near(self.browser.pixel(5, 5), DARK, 8), "FOH keeps its screen")
        self.assertFalse(window.shown(), "nor is Booth's window up")
        # A pattern reaches both, and a plain address everyone.
        sender.send(osc, osc_message("/palisar/{FOH,Nobody}/show", 2, "R", "FOH now"))
        self.assertTrue(self.browser.fills(RED))
        sender.send(osc, osc_message("/palisar/Stage/hide", 1))
        sender.send(osc, osc_message("/palisar/FOH/hide", 2))
        self.assertTrue(self.browser.fills(DARK))
        sender.send(osc, osc_message("/palisar/show", 3, "B", "Everyone"))
        self.assertTrue(self.browser.fills((0, 0, 255)))
        self.browser.to(stage)
        self.assertTrue(self.browser.fills((0, 0, 255)))
        self.assertTrue(wait_for("the window", window.shown))
        # Each station answered the sender under its own name.
        self.assertTrue(wait_for("answers", lambda: sender.has("/palisar/state", "Stage", 1) and
                                 sender.has("/palisar/state", "FOH", 2) and
                                 sender.has("/palisar/state", "Booth", 3)))
        window.close()

    def test_a_tap_acknowledges_and_with_ack_hides_hides_only_that_station(self):
        feedback = self.peer()
        osc = browser.free_port()
        program = self.start(
            "Station=Booth\nOscPort=%d\nOscFeedback=127.0.0.1:%d\nMidiOutPort=Palisar Test Out\n"
            "AckHides=1\n" % (osc, feedback.port),
            devices="in:Palisar Test In;out:Palisar Test Out")
        foh = self.browser.new_tab(program.url("?station=FOH"))
        self.assertTrue(wait_for("hello", lambda: feedback.has("/palisar/hello", "FOH")))
        stage = self.browser.new_tab(program.url("?station=Stage"))
        self.assertTrue(self.browser.connected("Stage"))
        sender = self.peer()
        sender.send(osc, osc_message("/palisar/show", 4, "R", "Ready?"))
        self.assertTrue(self.browser.fills(RED))
        self.browser.to(foh)
        self.assertTrue(self.browser.fills(RED))
        self.browser.driver.find_element("tag name", "body").click()
        self.assertTrue(wait_for("ack to the feedback",
                                 lambda: feedback.has("/palisar/ack", "FOH", 4)))
        self.assertTrue(wait_for("ack to the sender", lambda: sender.has("/palisar/ack", "FOH", 4)))
        self.assertTrue(wait_for("ack on MIDI", lambda: sysex(4, "A", "R", b"FOH")
                                 in program.midi_sent()))
        self.assertTrue(self.browser.fills(DARK), "FOH hidden")
        self.assertTrue(wait_for("FOH hidden on the feedback",
                                 lambda: feedback.has("/palisar/state", "FOH", 4, "hidden")))
        self.browser.to(stage)
        self.assertTrue(near(self.browser.pixel(5, 5), RED, 8), "Stage keeps its alert")
        # The page closed: the station is gone.
        self.browser.to(foh)
        self.browser.driver.close()
        self.browser.to(stage)
        self.assertTrue(wait_for("bye", lambda: feedback.has("/palisar/bye", "FOH")))

    def test_a_tap_on_the_mirror_acknowledges_as_a_click_on_the_window(self):
        feedback = self.peer()
        program = self.start("Station=Booth\nOscFeedback=127.0.0.1:%d\nAckHides=1\n" %
                             feedback.port)
        window = AlertWindow(program.pid)
        self.browser.open(program.url())
        program.send(sysex(9, "S", "R", b"Tap me"))
        self.assertTrue(self.browser.fills(RED))
        self.browser.js("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}))")
        self.assertTrue(wait_for("ack", lambda: feedback.has("/palisar/ack", "Booth", 9)))
        self.assertTrue(self.browser.fills(DARK))
        self.assertTrue(wait_for("the window gone", lambda: not window.shown()))
        window.close()

    def test_without_anything_to_acknowledge_to_a_tap_does_nothing(self):
        program = self.start("Station=Booth\n")
        self.browser.open(program.url("?station=FOH"))
        program.send(sysex(9, "S", "R", b"Stays"))
        self.assertTrue(self.browser.fills(RED))
        self.browser.driver.find_element("tag name", "body").click()
        program.send(sysex(10, "S", "G", b"ignored: 9 is up"))
        program.send(sysex(9, "H", "R"))
        self.assertTrue(self.browser.fills(DARK))
        self.assertNotIn("Acknowledged", program.text())

    def test_a_hosted_station_keeps_the_time_of_an_alert_and_its_own_colour(self):
        osc = browser.free_port()
        feedback = self.peer()
        program = self.start("Station=Booth\nOscPort=%d\nOscFeedback=127.0.0.1:%d\n" %
                             (osc, feedback.port))
        self.browser.open(program.url("?station=FOH"))
        self.assertTrue(self.browser.connected("FOH"))
        sender = self.peer()
        sender.send(osc, osc_message("/palisar/FOH/show", 6, "#336699", "Own colour",
                                     "seconds", 1))
        self.assertTrue(self.browser.fills((0x33, 0x66, 0x99)))
        self.assertTrue(wait_for("FOH shown on the feedback",
                                 lambda: feedback.has("/palisar/state", "FOH", 6, "shown")))
        # Gone after its time, by itself, and told.
        self.assertTrue(self.browser.fills(DARK))
        self.assertTrue(wait_for("FOH hidden on the feedback",
                                 lambda: feedback.has("/palisar/state", "FOH", 6, "hidden")))

    def test_a_page_that_stops_answering_is_gone_and_said_so(self):
        feedback = self.peer()
        program = self.start("Station=Booth\nOscFeedback=127.0.0.1:%d\n" % feedback.port)
        frozen = wsclient.Page(program.web_port, "station=Frozen", answers=False)
        try:
            self.assertTrue(wait_for("hello", lambda: feedback.has("/palisar/hello", "Frozen")))
            self.assertTrue(wait_for("bye", lambda: feedback.has("/palisar/bye", "Frozen")))
            # And its connection was ended.
            self.assertTrue(wait_for("cut", lambda: not frozen.open))
        finally:
            frozen.close()

    def test_an_open_page_recovers_by_itself_after_the_program_restarts(self):
        program = self.start("Station=Booth\n")
        self.browser.open(program.url("?station=FOH"))
        self.assertTrue(self.browser.connected("FOH"))
        settings, port = program.settings_path, program.web_port
        program.stop()
        self.assertTrue(wait_for("not connected", lambda: self.browser.status_text() ==
                                 "FOH \u00b7 not connected"))
        again = self.start(None, web_port=port, keep_dir=os.path.dirname(settings))
        self.assertTrue(self.browser.connected("FOH"))
        again.send(sysex(2, "S", "R", b"Back"))
        self.assertTrue(self.browser.fills(RED))

    def test_the_token_is_asked_of_pages_and_never_said(self):
        program = self.start("WebToken=Sh0wTime\n")
        self.browser.open(program.url("?station=FOH"))
        self.assertIsNone(self.browser.js("return document.getElementById('status')"),
                          "no page without the token")
        self.browser.open(program.url("?station=FOH&token=Sh0wTime"))
        self.assertTrue(self.browser.connected("FOH"))
        self.assertIn("refused: wrong or missing token", program.text())
        self.assertNotIn("Sh0wTime", program.text())

    def test_expect_counts_a_browser_station(self):
        osc = browser.free_port()
        program = self.start("Station=Booth\nOscPort=%d\n" % osc)
        self.browser.open(program.url("?station=FOH"))
        self.assertTrue(self.browser.connected("FOH"))
        send = [os.environ["PALISAR_SEND_EXE"], "--osc", "127.0.0.1:%d" % osc, "--timeout", "10"]
        answered = subprocess.run(send + ["--expect", "2", "show", "3", "yellow", "Places"],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(answered.returncode, 0, answered.stderr)
        self.assertIn("FOH\tshown\t3\tyellow\tPlaces", answered.stdout)
        self.assertIn("Booth\tshown\t3\tyellow\tPlaces", answered.stdout)
        query = subprocess.run(send[:3] + ["--query"], capture_output=True, text=True,
                               timeout=60)
        self.assertIn("FOH\tshown\t3", query.stdout)
        self.assertTrue(self.browser.fills(YELLOW))


if __name__ == "__main__":
    browser.main()
