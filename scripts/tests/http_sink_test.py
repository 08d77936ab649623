#!/usr/bin/env python3
"""scripts/http-sink as a separate process on loopback: the answers of its
scripts, and the scripts it refuses at start."""

import http.client
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http-sink")


class Sink:
    def __init__(self, script_text):
        self.folder = tempfile.mkdtemp(prefix="hu-sink-test-")
        self.script = os.path.join(self.folder, "script")
        with open(self.script, "w", encoding="utf-8") as f:
            f.write(script_text)
        with open(os.path.join(self.folder, "body.txt"), "wb") as f:
            f.write(b"answer body")
        self.rx = os.path.join(self.folder, "rx")
        self.proc = subprocess.Popen(
            [sys.executable, SINK, "serve", "--dir", self.rx, "--port", "0", "--script", self.script],
            cwd=self.folder, stderr=subprocess.PIPE, text=True)
        self.port = 0
        port_file = os.path.join(self.rx, "port")
        deadline = time.time() + 20
        while time.time() < deadline and self.proc.poll() is None:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    self.port = int(f.read())
                break
            time.sleep(0.02)

    def post(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            conn.request("POST", "/x", body=b"payload")
            answer = conn.getresponse()
            return answer.status, answer.read()
        finally:
            conn.close()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            _, err = self.proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        shutil.rmtree(self.folder, ignore_errors=True)
        return self.proc.returncode, err


class Answers(unittest.TestCase):
    def answers(self, script_text, count):
        sink = Sink(script_text)
        try:
            self.assertNotEqual(sink.port, 0, "the sink did not start")
            return [sink.post() for _ in range(count)]
        finally:
            code, err = sink.stop()
            self.assertNotIn("Traceback", err)

    def test_scripts_answer_request_by_request(self):
        cases = [
            # (script, answers of five requests)
            ("201 body.txt\nrepeat\n", [(201, b"answer body")] * 5),
            ("404\n201 body.txt\nrepeat\n", [(404, b"")] + [(201, b"answer body")] * 4),
            ("404\n201 body.txt repeat\n", [(404, b"")] + [(201, b"answer body")] * 4),
            ("404\n201 body.txt\n", [(404, b""), (201, b"answer body")] + [(200, b"")] * 3),
            ("# only a comment\n\n", [(200, b"")] * 5),
            ("404\nrepeat\n\n# the end\n", [(404, b"")] * 5),
        ]
        for script, expected in cases:
            with self.subTest(script=script):
                self.assertEqual(self.answers(script, 5), expected)


class Refused(unittest.TestCase):
    def test_scripts_it_cannot_answer_are_refused_at_start(self):
        cases = [
            ("repeat\n", "line 1", "repeat"),
            ("# comment\nrepeat\n200\n", "line 2", "repeat"),
            ("200\nOK\n", "line 2", "'OK'"),
            ("200 delay=soon\n", "line 1", "delay"),
            ("200 header=NoColon\n", "line 1", "Name:value"),
            ("hang body.txt\n", "line 1", "hang"),
            ("200 'unclosed\n", "line 1", "quotation"),
        ]
        for script, where, what in cases:
            with self.subTest(script=script):
                sink = Sink(script)
                code, err = sink.stop()
                self.assertEqual(code, 2)
                self.assertIn("refused script", err)
                self.assertIn(where, err)
                self.assertIn(what, err)
                self.assertNotIn("Traceback", err)


if __name__ == "__main__":
    unittest.main()
