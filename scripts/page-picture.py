#!/usr/bin/env python3
"""A picture of a web page once it shows what is awaited, taken by headless
Chromium over its DevTools protocol (a page with an event stream never ends
loading, so chromium --screenshot would take it before its data came).

  page-picture.py URL OUT.png WIDTH HEIGHT CONDITION [TIMEOUT_S]

CONDITION is a JavaScript expression; the picture is taken once it is true.
Extra browser switches may be given in ORVEK_CHROMIUM_ARGS (space-separated).
"""
import base64
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse


class DevTools:
    """A minimal WebSocket client (text frames, masked as a client must)."""

    def __init__(self, url):
        parts = urllib.parse.urlparse(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {parts.path} HTTP/1.1\r\nHost: {parts.netloc}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("DevTools refused the socket: " + head.decode(errors="replace"))
        self.next_id = 0

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("DevTools closed the socket")
            data += chunk
        return data

    def _frame(self):
        first, second = self._read(2)
        length = second & 0x7F
        if length == 126:
            length = int.from_bytes(self._read(2), "big")
        elif length == 127:
            length = int.from_bytes(self._read(8), "big")
        return first & 0x80, first & 0x0F, self._read(length)

    def _message(self):
        payload = b""
        while True:
            final, _, data = self._frame()
            payload += data
            if final:
                return json.loads(payload)

    def call(self, method, **params):
        self.next_id += 1
        body = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(body) < 126:
            header += bytes([0x80 | len(body)])
        else:
            header += bytes([0x80 | 126]) + len(body).to_bytes(2, "big")
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(body)))
        while True:
            message = self._message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    url, out, width, height, condition = sys.argv[1:6]
    timeout = float(sys.argv[6]) if len(sys.argv) > 6 else 30
    profile = tempfile.mkdtemp(prefix="page-picture.")
    args = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "--remote-debugging-port=0", f"--window-size={width},{height}",
            *os.environ.get("ORVEK_CHROMIUM_ARGS", "").split(), "about:blank"]
    browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while not (os.path.exists(port_file) and open(port_file).read().strip()):
            if time.time() > deadline or browser.poll() is not None:
                sys.exit("page-picture: the browser did not start")
            time.sleep(0.1)
        port = int(open(port_file).read().split()[0])
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", "/json/list")
        pages = [t for t in json.loads(connection.getresponse().read()) if t["type"] == "page"]
        tools = DevTools(pages[0]["webSocketDebuggerUrl"])
        tools.call("Emulation.setDeviceMetricsOverride", width=int(width), height=int(height),
                   deviceScaleFactor=1, mobile=False)
        tools.call("Page.navigate", url=url)
        deadline = time.time() + timeout
        while True:
            shown = tools.call("Runtime.evaluate", expression=f"Boolean({condition})", returnByValue=True)
            if shown.get("result", {}).get("value") is True:
                break
            if time.time() > deadline:
                sys.exit(f"page-picture: {condition} did not come true within {timeout} s")
            time.sleep(0.25)
        picture = tools.call("Page.captureScreenshot", format="png")
        with open(out, "wb") as file:
            file.write(base64.b64decode(picture["data"]))
    finally:
        browser.terminate()
        try:
            browser.wait(15)
        except subprocess.TimeoutExpired:
            browser.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
