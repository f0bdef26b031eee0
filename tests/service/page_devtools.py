"""Headless Chromium driven over the DevTools protocol: just what the page test needs
(one page, JavaScript, keys, a screenshot), with the browser and its profile always
removed afterwards."""

import base64
import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import websocket


class Failure(Exception):
    """What the test reports before exiting 1."""


class Chromium:
    """A headless Chromium of its own, with a temporary profile; a context manager."""

    STARTUP_SECONDS = 30

    def __init__(self, path, width, height):
        self.path = path
        self.size = f"{width},{height}"
        self.profile = None
        self.process = None
        self.stderr_tail = []

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="railnum-page-")
        arguments = [self.path, "--headless=new", "--remote-debugging-port=0",
                     f"--user-data-dir={self.profile}", f"--window-size={self.size}",
                     "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                     "--disable-background-networking", "--disable-sync", "--hide-scrollbars",
                     "--lang=en-US"]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # Chromium refuses to sandbox as root
        arguments.append("about:blank")
        try:
            # A session of its own, so that its helper processes end with it.
            self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                            text=True, errors="replace", start_new_session=True)
        except OSError as error:
            self.__exit__()
            raise Failure(f"cannot start Chromium ({self.path}): {error}")
        return self

    def devtools_url(self):
        """The browser's WebSocket address, which Chromium prints once it listens."""
        lines = queue.Queue()

        def read_stderr():
            # Reads to the end, so that Chromium never blocks on a full pipe.
            for line in self.process.stderr:
                self.stderr_tail = (self.stderr_tail + [line.rstrip()])[-20:]
                lines.put(line)
            lines.put(None)

        threading.Thread(target=read_stderr, daemon=True).start()
        deadline = time.monotonic() + self.STARTUP_SECONDS
        while True:
            try:
                line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure(f"Chromium printed no DevTools address in {self.STARTUP_SECONDS} s")
            if line is None:
                raise Failure("Chromium ended at start-up:\n" + "\n".join(self.stderr_tail))
            prefix = "DevTools listening on "
            if line.startswith(prefix):
                return line[len(prefix):].strip()

    def __exit__(self, *exception):
        if self.process and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
            except ProcessLookupError:
                pass
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)
        return False


class Page:
    """One page target over the browser's WebSocket; protocol errors become Failures."""

    COMMAND_SECONDS = 30

    def __init__(self, browser_url):
        try:
            # DevTools turns away connections that name an origin.
            self.socket = websocket.create_connection(browser_url, timeout=self.COMMAND_SECONDS,
                                                      suppress_origin=True)
        except (OSError, websocket.WebSocketException) as error:
            raise Failure(f"cannot connect to Chromium's DevTools at {browser_url}: {error}")
        self.last_id = 0
        self.session = None
        self.errors = []  # the page's uncaught exceptions and console errors
        target = self.command("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.command("Target.attachToTarget", targetId=target,
                                    flatten=True)["sessionId"]

    def close(self):
        self.socket.close()

    def command(self, method, **params):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params}
        if self.session:
            message["sessionId"] = self.session
        try:
            self.socket.send(json.dumps(message))
            while True:
                answer = json.loads(self.socket.recv())
                if answer.get("id") == self.last_id:
                    break
                self.note_event(answer)
        except (OSError, websocket.WebSocketException) as error:
            raise Failure(f"DevTools {method} got no answer: {error}")
        if "error" in answer:
            raise Failure(f"DevTools {method} failed: {answer['error'].get('message')}")
        return answer.get("result", {})

    def note_event(self, event):
        params = event.get("params", {})
        if event.get("method") == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text")
            self.errors.append(f"uncaught: {text}")
        elif event.get("method") == "Log.entryAdded":
            entry = params.get("entry", {})
            # A refused request shows as a network error too; that is the page's to report.
            if entry.get("level") == "error" and entry.get("source") != "network":
                self.errors.append(f"{entry.get('source')}: {entry.get('text')}")

    def evaluate(self, expression):
        """The value of a JavaScript expression (awaited when it is a promise)."""
        result = self.command("Runtime.evaluate", expression=expression, returnByValue=True,
                              awaitPromise=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise Failure(f"JavaScript failed: {text}\n  in: {expression[:200]}")
        return result.get("result", {}).get("value")

    def wait_for(self, expression, seconds, what):
        """Polls until the expression is truthy; its last value is kept for the message."""
        deadline = time.monotonic() + seconds
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure(f"{what}: not so after {seconds} s")
            time.sleep(0.2)

    def press(self, key, code, key_code, text=""):
        common = {"key": key, "code": code, "windowsVirtualKeyCode": key_code}
        self.command("Input.dispatchKeyEvent", type="keyDown", text=text, **common)
        self.command("Input.dispatchKeyEvent", type="keyUp", **common)

    def press_enter(self):
        self.press("Enter", "Enter", 13, "\r")

    def type_digits(self, digits):
        for digit in digits:
            self.press(digit, f"Digit{digit}", ord(digit), digit)

    def insert_text(self, text):
        self.command("Input.insertText", text=text)

    def screenshot(self, file):
        data = self.command("Page.captureScreenshot", format="png")["data"]
        with open(file, "wb") as output:
            output.write(base64.b64decode(data))
