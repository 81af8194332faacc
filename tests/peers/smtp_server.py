"""Loopback SMTP server for the e-mail sender's tests, on aiosmtpd.

Runs by the peer contract of tests/support/peer.h: prints "LISTENING {port}",
records each accepted message as one JSON line (envelope, the login used,
the EHLO name, the raw message text and its decoded headers, Message-ID and
body), and reads the control file at each message to choose the answer to
DATA.

Arguments beside --record and --control:
  --mode starttls   plain connection that must be upgraded with STARTTLS
         tls        TLS from the first byte
         close      like starttls, but the connection is dropped after DATA's 354
         silent     accepts connections and never says anything (each
                    connection is recorded as {"connection": true})
         nostarttls plain connection whose server never offers STARTTLS
         refusetls  offers STARTTLS but answers it "454 4.7.0 TLS not available"
  --cert, --key     the server certificate (starttls, tls, close)
  --user, --password  the only login accepted (authentication is required)
  --mechanisms      the AUTH mechanisms offered (default "PLAIN LOGIN")

Control keys (optional):
  data_reply   a reply line such as "451 4.3.0 Try again later" instead of 250
  data_delay   seconds to wait after the message before replying to it
  hold         while true, the reply to the message waits (read again every
               20 ms, for at most 60 s)
"""

import argparse
import asyncio
import email
import email.header
import email.policy
import json
import re
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

args = None


def control():
    try:
        with open(args.control, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def record(entry):
    with open(args.record, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def display_name(raw_message, parsed):
    """The From display name as RFC 2047 reads it: white space between two
    encoded words is dropped (the email package's address parser keeps it)."""
    raw = email.message_from_bytes(raw_message, policy=email.policy.compat32)["from"]
    value = re.sub(r"\r?\n(?=[ \t])", "", str(raw or ""))
    phrase = value[:value.rfind("<")].strip() if "<" in value else ""
    if "=?" in phrase:
        return str(email.header.make_header(email.header.decode_header(phrase)))
    return parsed["from"].addresses[0].display_name if parsed["from"] else None


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode() == args.user
          and auth_data.password.decode() == args.password)
    if ok:
        session.tavrel_login = (mechanism, auth_data.login.decode())
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_DATA(self, server, session, envelope):
        mech, user = getattr(session, "tavrel_login", (None, None))
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        record({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "ehlo": session.host_name,
            "mechanism": mech,
            "user": user,
            "data": envelope.original_content.decode("utf-8", "replace"),
            "from": str(msg["from"]),
            "from_name": display_name(envelope.original_content, msg),
            "from_addr": msg["from"].addresses[0].addr_spec if msg["from"] else None,
            "to": str(msg["to"]),
            "subject": str(msg["subject"]),
            "message_id": str(msg["message-id"]) if msg["message-id"] else None,
            "headers": [k.lower() for k in msg.keys()],
            "encoding": str(msg["content-transfer-encoding"]),
            "body": msg.get_content(),
        })
        ctl = control()
        held_until = asyncio.get_running_loop().time() + 60
        while ctl.get("hold") and asyncio.get_running_loop().time() < held_until:
            await asyncio.sleep(0.02)
            ctl = control()
        if ctl.get("data_delay"):
            await asyncio.sleep(float(ctl["data_delay"]))
        return ctl.get("data_reply", "250 OK")


class Dropping(SMTP):
    """Answers DATA with 354, then drops the connection in the middle of the message."""

    async def smtp_DATA(self, arg):
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        self.transport.close()


class Offering(SMTP):
    """Offers only the configured AUTH mechanisms."""

    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        wanted = args.mechanisms.split()
        self._auth_methods = {k: v for k, v in self._auth_methods.items() if k in wanted}


class DroppingOffering(Dropping, Offering):
    pass


class Refusing(Offering):
    """Offers STARTTLS and then refuses to start it."""

    async def smtp_STARTTLS(self, arg):
        await self.push("454 4.7.0 TLS not available")


async def silent(reader, writer):
    record({"connection": True})
    await asyncio.sleep(3600)


async def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--record", required=True)
    p.add_argument("--control", required=True)
    p.add_argument("--mode", default="starttls", choices=["starttls", "tls", "close", "silent", "nostarttls", "refusetls"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="shop")
    p.add_argument("--password", default="secret")
    p.add_argument("--mechanisms", default="PLAIN LOGIN")
    args = p.parse_args()
    loop = asyncio.get_running_loop()

    if args.mode == "silent":
        server = await asyncio.start_server(silent, "127.0.0.1", 0)
    elif args.mode == "nostarttls":
        factory = lambda: Offering(Handler(), hostname="localhost", authenticator=authenticator,
                                   auth_required=True, auth_require_tls=False)
        server = await loop.create_server(factory, "127.0.0.1", 0)
    else:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)
        cls = {"close": DroppingOffering, "refusetls": Refusing}.get(args.mode, Offering)
        common = dict(hostname="localhost", authenticator=authenticator, auth_required=True)
        if args.mode == "tls":
            factory = lambda: cls(Handler(), auth_require_tls=False, **common)
            server = await loop.create_server(factory, "127.0.0.1", 0, ssl=ctx)
        else:
            factory = lambda: cls(Handler(), tls_context=ctx, require_starttls=True, auth_require_tls=True, **common)
            server = await loop.create_server(factory, "127.0.0.1", 0)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    print(f"LISTENING {server.sockets[0].getsockname()[1]}", flush=True)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
