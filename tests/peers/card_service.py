"""Loopback fake of the card-payment service for the core's tests.

Runs by the peer contract of tests/support/peer.h: prints "LISTENING {port}",
records each request (method, path, headers, form fields in order, raw body)
as one JSON line before answering, and reads the control file at each
request. Serves under any base path; the answer follows the path's end:

  POST .../checkout/sessions              a new session {"id": "cs_test_N", "url": ...}
  GET  .../checkout/sessions/{id}         that session's payment_status and status
  POST .../checkout/sessions/{id}/expire  expires the session: a session the
                                          control lists as paid is refused (400,
                                          as the service refuses a session that
                                          is not open); any other is remembered
                                          as expired and answered so
  GET  .../balance                        {"object": "balance"}

Control keys (all optional):
  mode       "ok" (default), "declined" (402 with an error message),
             "html502" (a 502 HTML page), "no_url" (a session without url),
             "not_json" (200 with a body that is not JSON), "redirect" (302
             back to this service's own balance, so a client that followed
             it would be seen asking twice), "error500" (500 with an error
             message), "html500" (a 500 HTML page), "silent" (never answers)
  delay      seconds to wait before answering
  hold       while true, the answer waits (read again every 20 ms, for at
             most 60 s), so a test can keep a request in flight as long as
             it needs and then let it go
  sessions   {id: {"payment_status": ..., "status": ...}} for session reads;
             an id not listed reads as unpaid and open, or as unpaid and
             expired once it was expired here
  fail       list of session ids whose read answers 500 with an error message
  checkout_id, checkout_url  the id and the address a new session is given
             in place of its own
"""

import argparse
import json
import re
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl

args = None
lock = threading.Lock()
created = 0
expired = set()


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

    def answer(self, status, body, content_type="application/json", extra=None):
        data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        global created
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        form = parse_qsl(raw, keep_blank_values=True) if raw else []
        record({
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "form": [[k, v] for k, v in form],
            "body": raw,
        })
        ctl = control()
        held_until = time.monotonic() + 60
        while ctl.get("hold") and time.monotonic() < held_until:
            time.sleep(0.02)
            ctl = control()
        mode = ctl.get("mode", "ok")
        if mode == "silent":
            time.sleep(60)
            return
        if ctl.get("delay"):
            time.sleep(float(ctl["delay"]))
        if mode == "declined":
            return self.answer(402, {"error": {"type": "card_error", "message": "Your card was declined."}})
        if mode == "html502":
            return self.answer(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html")
        if mode == "error500":
            return self.answer(500, {"error": {"type": "api_error", "message": "Something went wrong on our side."}})
        if mode == "html500":
            return self.answer(500, "<!DOCTYPE html><html><body>Internal Server Error</body></html>", "text/html")
        if mode == "redirect":
            here = "%s://127.0.0.1:%d" % ("https" if args.tls_cert else "http", self.server.server_address[1])
            return self.answer(302, "", "text/plain", {"Location": here + "/v1/balance"})
        if mode == "not_json":
            return self.answer(200, "this is not json", "text/plain")

        path = self.path.split("?", 1)[0]
        if self.command == "POST" and path.endswith("/checkout/sessions"):
            with lock:
                created += 1
                sid = "cs_test_%d" % created
            if mode == "no_url":
                return self.answer(200, {"id": sid, "object": "checkout.session"})
            return self.answer(200, {"id": ctl.get("checkout_id", sid), "object": "checkout.session",
                                     "url": ctl.get("checkout_url", "https://checkout.example/pay/" + sid)})
        m = re.search(r"/checkout/sessions/([^/]+)/expire$", path)
        if self.command == "POST" and m:
            sid = m.group(1)
            if ctl.get("sessions", {}).get(sid, {}).get("payment_status") == "paid":
                return self.answer(400, {"error": {
                    "message": "Only Checkout Sessions with a status in [\"open\"] can be expired."}})
            with lock:
                expired.add(sid)
            return self.answer(200, {"id": sid, "object": "checkout.session", "status": "expired",
                                     "payment_status": "unpaid"})
        m = re.search(r"/checkout/sessions/([^/]+)$", path)
        if self.command == "GET" and m:
            sid = m.group(1)
            if sid in ctl.get("fail", []):
                return self.answer(500, {"error": {"message": "Something went wrong on our side."}})
            s = ctl.get("sessions", {}).get(sid, {})
            body = {"id": sid, "object": "checkout.session"}
            body.update(s)
            body.setdefault("payment_status", "unpaid")
            with lock:
                body.setdefault("status", "expired" if sid in expired and not s else "open")
            return self.answer(200, body)
        if self.command == "GET" and path.endswith("/balance"):
            return self.answer(200, {"object": "balance", "available": []})
        return self.answer(404, {"error": {"message": "Unrecognized request URL (%s: %s)." % (self.command, path)}})

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--record", required=True)
    p.add_argument("--control", required=True)
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    args = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls_cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
