"""Loopback fake of the SMS gateway's message-creation call, for the core's tests.

Runs by the peer contract of tests/support/peer.h: prints "LISTENING {port}",
records each request (method, path, headers, form fields in order, raw body)
as one JSON line before answering, and reads the control file at each
request to choose the answer.

Control keys (all optional):
  status   the HTTP status to answer (default 201); a 3xx also sends a
           Location back to this gateway's own message path, so a client
           that followed it would be seen asking twice
  body     the answer's body (default a small JSON message object)
  content_type  the answer's Content-Type (default application/json)
  delay    seconds to wait before answering
  silent   true: read the request and never answer
"""

import argparse
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl

args = None
lock = threading.Lock()


def control():
    try:
        with open(args.control, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def record(entry):
    with lock:
        with open(args.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        record({
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "form": [[k, v] for k, v in parse_qsl(raw, keep_blank_values=True)],
            "body": raw,
        })
        ctl = control()
        if ctl.get("silent"):
            time.sleep(3600)
            return
        if ctl.get("delay"):
            time.sleep(float(ctl["delay"]))
        status = int(ctl.get("status", 201))
        body = ctl.get("body", json.dumps({"sid": "SM1", "status": "queued"}))
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctl.get("content_type", "application/json"))
        self.send_header("Content-Length", str(len(data)))
        if status in (301, 302, 303, 307, 308):
            self.send_header("Location", "http://127.0.0.1:%d%s" % (self.server.server_address[1], self.path))
        self.end_headers()
        self.wfile.write(data)

    do_GET = handle_any
    do_POST = handle_any


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--record", required=True)
    p.add_argument("--control", required=True)
    args = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"LISTENING {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
