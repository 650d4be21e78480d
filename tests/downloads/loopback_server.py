#!/usr/bin/env python3
"""A loopback HTTPS file server for the download tests.

Serves the files of --root on 127.0.0.1 with the given certificate and prints its port on the first line of
standard output. The first path component chooses how it answers:

  /range/NAME            honours "Range" (206 with Content-Range, 416 past the end)
  /norange/NAME          ignores "Range": always 200 with the whole file
  /416/NAME              always 416
  /status/CODE/NAME      always CODE with a short body
  /drop/N/NAME           honours "Range", announces the full length and closes after N body bytes
  /nolength/NAME         200 with the whole file, no Content-Length, then closes
  /stall/NAME            honours "Range", sends 1000 bytes, then stalls for a minute
  /slow/MS/NAME          honours "Range", sends 16 KiB pieces MS milliseconds apart
  /badrange/NAME         206 whose Content-Range always starts at 0
  /redirect-http/NAME    302 to the same file over plain http
  /redirect-https/NAME   302 to /range/NAME on this server

Every request is appended to --log as one JSON line: {"path": ..., "range": ...}.
"""
import argparse
import json
import os
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    log_path = None
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):  # quiet
        pass

    def record(self):
        if not self.log_path:
            return
        entry = {"path": self.path, "range": self.headers.get("Range")}
        with self.log_lock, open(self.log_path, "a") as out:
            out.write(json.dumps(entry) + "\n")

    def read_file(self, name):
        path = os.path.join(self.root, name)
        with open(path, "rb") as f:
            return f.read()

    def range_start(self):
        match = re.match(r"bytes=(\d+)-$", self.headers.get("Range") or "")
        return int(match.group(1)) if match else None

    def send_head(self, status, headers=(), length=None, close=False):
        """Sends the status and headers; Content-Length only when length is given."""
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        if close:
            self.send_header("Connection", "close")
        self.end_headers()

    def send_body(self, status, body, headers=(), length=True, close=False):
        self.send_head(status, headers, len(body) if length else None, close)
        self.wfile.write(body)
        self.wfile.flush()
        if close:
            self.close_connection = True

    def send_ranged_head(self, name):
        """Sends the status and headers of a reply that honours Range and returns its body."""
        status, headers, body = self.ranged(self.read_file(name))
        self.send_head(status, headers, len(body))
        return body

    def ranged(self, data):
        """Status, headers and body of a reply that honours Range."""
        start = self.range_start()
        if start is None:
            return 200, [], data
        if start >= len(data):
            return 416, [("Content-Range", "bytes */%d" % len(data))], b""
        body = data[start:]
        return 206, [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))], body

    def do_GET(self):
        self.record()
        parts = self.path.lstrip("/").split("/")
        mode = parts[0]
        try:
            if mode == "range":
                status, headers, body = self.ranged(self.read_file(parts[1]))
                self.send_body(status, body, headers)
            elif mode == "norange":
                self.send_body(200, self.read_file(parts[1]))
            elif mode == "416":
                self.send_body(416, b"", [("Content-Range", "bytes */0")])
            elif mode == "status":
                self.send_body(int(parts[1]), b"not here\n", close=True)
            elif mode == "drop":
                limit = int(parts[1])
                body = self.send_ranged_head(parts[2])
                self.wfile.write(body[:limit])
                self.wfile.flush()
                self.close_connection = True
            elif mode == "nolength":
                self.send_body(200, self.read_file(parts[1]), length=False, close=True)
            elif mode == "stall":
                body = self.send_ranged_head(parts[1])
                self.wfile.write(body[:1000])
                self.wfile.flush()
                time.sleep(60)
                self.close_connection = True
            elif mode == "slow":
                pause = int(parts[1]) / 1000.0
                body = self.send_ranged_head(parts[2])
                for offset in range(0, len(body), 16384):
                    self.wfile.write(body[offset:offset + 16384])
                    self.wfile.flush()
                    time.sleep(pause)
            elif mode == "badrange":
                data = self.read_file(parts[1])
                self.send_body(206, data, [("Content-Range", "bytes 0-%d/%d" % (len(data) - 1, len(data)))])
            elif mode == "redirect-http":
                port = self.server.server_address[1]
                self.send_body(302, b"", [("Location", "http://127.0.0.1:%d/range/%s" % (port, parts[1]))])
            elif mode == "redirect-https":
                self.send_body(302, b"", [("Location", "/range/%s" % parts[1])])
            else:
                self.send_body(404, b"unknown mode\n", close=True)
        except (OSError, IndexError, ValueError) as error:
            if isinstance(error, (ConnectionError, ssl.SSLError)):
                self.close_connection = True
            else:
                self.send_body(404, b"no such file\n", close=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()

    Handler.root = args.root
    Handler.log_path = args.log
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    # The test closes standard input when it is done; the server ends with it.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
