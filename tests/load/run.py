#!/usr/bin/env python3
"""Many clients of the browser host at once.

Starts `tavrel --serve --port 0` on a fresh data folder, finishes the first-run
set-up, seeds a small shop through commands, signs the owner in, and then runs
LOAD_CLIENTS clients (50) for LOAD_SECONDS seconds (15; 60 for the reported
run). Each client keeps one connection and sends its next call only after the
previous answer, cycling through a fixed mix of reading and writing commands
(lists, searches, reads, a new customer, a ticket note, a sale of an untracked
item). Every written row carries the client's number and a sequence number.

It fails when a call goes unanswered or answers anything but 200 with {"ok"},
when a read does not show what the same client wrote before it, or when the
rows a client wrote do not come back in the order it wrote them. It prints the
number of calls, calls per second, and the median and 99th-percentile latency.

  tests/load/run.py [path/to/tavrel]
"""

import http.client
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLIENTS = int(os.environ.get("LOAD_CLIENTS", "50"))
SECONDS = float(os.environ.get("LOAD_SECONDS", "15"))
SEED_CUSTOMERS = 200
SEED_TICKETS = 50


class Failure(Exception):
    pass


class Client:
    """One connection to the host; answers the `ok` value or raises Failure."""

    def __init__(self, port, token):
        self.port = port
        self.headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json",
                        "Host": "127.0.0.1:%d" % port}
        self.conn = None

    def call(self, cmd, args=None):
        # As bytes, so the headers and the body leave in one packet (no delayed-ACK stall).
        body = json.dumps({"cmd": cmd, "args": {} if args is None else args}).encode()
        for attempt in (1, 2):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            try:
                self.conn.request("POST", "/invoke", body, self.headers)
                r = self.conn.getresponse()
                data = r.read()
                if r.getheader("Connection", "").lower() == "close":
                    self.conn.close()
                    self.conn = None
                break
            except (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError):
                # The host closed a kept-alive connection between two calls: nothing
                # of the call was read, so it is sent once more on a new one.
                self.conn.close()
                self.conn = None
                if attempt == 2:
                    raise Failure("%s: the host closed the connection without an answer" % cmd)
        if r.status != 200:
            raise Failure("%s: status %d: %s" % (cmd, r.status, data[:200]))
        answer = json.loads(data)
        if "ok" not in answer:
            raise Failure("%s %s: %s" % (cmd, json.dumps(args)[:200], answer.get("err", answer)))
        return answer["ok"]


def start_host(binary, data_dir):
    env = dict(os.environ, TAVREL_DATA_DIR=os.path.join(data_dir, "app"))
    out = open(os.path.join(data_dir, "stdout"), "w+")
    err = open(os.path.join(data_dir, "stderr"), "w+")
    proc = subprocess.Popen([binary, "--serve", "--port", "0"], stdout=out, stderr=err, env=env)
    deadline = time.time() + 20
    while time.time() < deadline:
        out.seek(0)
        m = re.match(r"Tavrel is serving at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)$", out.readline().strip())
        if m:
            return proc, int(m.group(1)), m.group(2)
        if proc.poll() is not None:
            break
        time.sleep(0.1)
    err.seek(0)
    proc.kill()
    raise Failure("the browser host printed no address: " + err.read())


def set_up_shop(c):
    boot = c.call("app_bootstrap")
    c.call("save_settings", {"settings": dict(boot["settings"], setup_complete=True, shop_name="Load Repairs")})
    owner = c.call("create_employee", {"input": {"name": "Olivia Owner", "role": "owner"}})
    c.call("sign_in_employee", {"id": owner, "password": None})
    customers = [c.call("create_customer", {"input": {"name": "Seed customer %03d" % i,
                                                       "phone": "+1 555 %04d" % i}})
                 for i in range(SEED_CUSTOMERS)]
    tickets = [c.call("create_ticket", {"input": {"customer_id": customers[i % len(customers)],
                                                  "reported_fault": "Seed fault %d" % i}})
               for i in range(SEED_TICKETS)]
    return customers, tickets


LIST_LIMIT = 200  # the most customers one list answers


def code(client):
    # Letters only: a customer search with digits in it also matches phone numbers.
    return "k" + chr(97 + client // 26) + chr(97 + client % 26)


def tag(client, seq):
    return "%s-s%06d" % (code(client), seq)


def seq_of(text, client):
    m = re.search(r"%s-s(\d{6})" % code(client), text or "")
    return int(m.group(1)) if m else None


class Worker(threading.Thread):
    def __init__(self, n, port, token, shop, until):
        super().__init__(daemon=True)
        self.n = n
        self.c = Client(port, token)
        self.customers, self.tickets = shop
        self.ticket = self.tickets[n % len(self.tickets)]
        self.until = until
        self.latencies = []
        self.failure = None
        self.created = []  # (seq, customer id)
        self.noted = []    # seqs of ticket notes
        self.sold = []     # (seq, sale id)

    def timed(self, cmd, args=None):
        t = time.perf_counter()
        v = self.c.call(cmd, args)
        self.latencies.append(time.perf_counter() - t)
        return v

    def step(self, seq):
        k = seq % 8
        if k == 0:
            rows = self.timed("list_customers", {"query": None})
            if not rows:
                raise Failure("list_customers answered no customers")
        elif k == 1:
            cid = self.timed("create_customer", {"input": {"name": "Load " + tag(self.n, seq),
                                                           "notes": tag(self.n, seq)}})
            self.created.append((seq, cid))
        elif k == 2:
            seq0, cid = self.created[-1]
            got = self.timed("get_customer", {"id": cid})
            if got["id"] != cid or seq_of(got["name"], self.n) != seq0:
                raise Failure("get_customer %d answered %s" % (cid, got))
        elif k == 3:
            self.timed("add_ticket_note", {"ticketId": self.ticket, "note": "Note " + tag(self.n, seq),
                                           "employeeId": None})
            self.noted.append(seq)
        elif k == 4:
            # A search finds exactly what this client created, in the order it did.
            rows = self.timed("list_customers", {"query": "Load %s-" % code(self.n)})
            check_order("list_customers", self.n, self.created, rows)
        elif k == 5:
            sale = {"items": [{"description": "Cable " + tag(self.n, seq), "kind": "custom", "qty": 1,
                               "unit_price": 4.5, "taxable": False}],
                    "payments": [{"method": "cash", "amount": 4.5}], "note": tag(self.n, seq)}
            sid = self.timed("create_sale", {"sale": sale})
            self.sold.append((seq, sid))
        elif k == 6:
            got = self.timed("get_ticket", {"id": self.ticket})
            check_notes(self.n, self.noted, got)
        else:
            cmd = ("search", "dashboard_counts", "list_tickets", "get_sale")[(seq // 8) % 4]
            if cmd == "search":
                self.timed("search", {"query": "Seed customer %03d" % (seq % SEED_CUSTOMERS), "limit": 10})
            elif cmd == "list_tickets":
                self.timed("list_tickets", {"filter": None, "search": None})
            elif cmd == "get_sale":
                seq0, sid = self.sold[-1]
                got = self.timed("get_sale", {"id": sid})
                if seq_of(json.dumps(got), self.n) != seq0:
                    raise Failure("get_sale %d does not show sale %s" % (sid, tag(self.n, seq0)))
            else:
                self.timed(cmd)

    def run(self):
        seq = 0
        try:
            while time.time() < self.until:
                self.step(seq)
                seq += 1
        except Exception as e:  # every failure is reported, not only ours
            self.failure = "client %d at call %d: %s" % (self.n, seq, e)


def check_order(what, n, written, rows):
    """The rows of `written` ((seq, id) pairs), by id, must be exactly what came back, seqs rising with ids."""
    got = sorted((r["id"], seq_of(r["name"], n)) for r in rows)
    # A list answers the first LIST_LIMIT by name, which is by sequence here.
    want = sorted((rid, seq) for seq, rid in sorted(written)[:LIST_LIMIT])
    if got != want:
        raise Failure("%s for client %d: %d rows back, %d written, first difference %s" % (
            what, n, len(got), len(want), next((p for p in zip(got, want) if p[0] != p[1]), None)))
    seqs = [s for _, s in got]
    if seqs != sorted(seqs):
        raise Failure("%s for client %d: rows written out of order: %s" % (what, n, seqs))


def check_notes(n, noted, ticket):
    """The ticket's notes from this client, in the ticket's own order, are the ones it added, in order."""
    texts = re.findall(r"Note %s-s(\d{6})" % code(n), json.dumps(ticket))
    seqs = [int(s) for s in texts]
    if sorted(seqs) != sorted(noted):
        raise Failure("ticket notes of client %d: %d shown, %d added" % (n, len(seqs), len(noted)))
    if seqs != sorted(seqs) and seqs != sorted(seqs, reverse=True):
        raise Failure("ticket notes of client %d out of order: %s" % (n, seqs))


def check_sales(n, sold, numbers):
    """Every sale the client made is listed, numbered in the order it made them."""
    missing = [sid for _, sid in sold if sid not in numbers]
    if missing:
        raise Failure("sales of client %d not listed: %s" % (n, missing[:5]))
    nums = [numbers[sid] for _, sid in sorted(sold)]
    if nums != sorted(nums) or len(set(nums)) != len(nums):
        raise Failure("sales of client %d numbered out of order: %s" % (n, nums))


def percentile(sorted_values, p):
    i = min(len(sorted_values) - 1, max(0, int(round(p / 100.0 * len(sorted_values) + 0.5)) - 1))
    return sorted_values[i]


def main():
    binary = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/tavrel")
    with tempfile.TemporaryDirectory() as data_dir:
        proc, port, token = start_host(binary, data_dir)
        try:
            shop = set_up_shop(Client(port, token))
            started = time.time()
            workers = [Worker(n, port, token, shop, started + SECONDS) for n in range(CLIENTS)]
            for w in workers:
                w.start()
            for w in workers:
                w.join(SECONDS + 120)
            elapsed = time.time() - started
            failures = [w.failure for w in workers if w.failure]
            failures += ["client %d never finished" % w.n for w in workers if w.is_alive()]
            # What each client wrote, read back once all are done.
            final = Client(port, token)
            numbers = {s["id"]: s["number"] for s in final.call("list_sales", {"limit": 1000000})}
            for w in workers:
                if w.failure or w.is_alive():
                    continue
                try:
                    check_order("customers", w.n, w.created,
                                final.call("list_customers", {"query": "Load %s-" % code(w.n)}))
                    check_notes(w.n, w.noted, final.call("get_ticket", {"id": w.ticket}))
                    check_sales(w.n, w.sold, numbers)
                except Failure as e:
                    failures.append(str(e))
            if proc.poll() is not None:
                failures.append("the browser host ended with status %s" % proc.returncode)
        finally:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()

    lat = sorted(x for w in workers for x in w.latencies)
    calls = len(lat)
    print("load: %d clients for %.0f s: %d calls, %.0f calls/s, median %.1f ms, p99 %.1f ms, max %.1f ms" % (
        CLIENTS, elapsed, calls, calls / elapsed if elapsed else 0,
        1000 * statistics.median(lat) if lat else 0, 1000 * percentile(lat, 99) if lat else 0,
        1000 * lat[-1] if lat else 0))
    for f in failures:
        print("load: FAILED " + f, file=sys.stderr)
    return 1 if failures or not calls else 0


if __name__ == "__main__":
    sys.exit(main())
