#!/usr/bin/env python3
"""A small SMTP server on 127.0.0.1 for the mail tests.

Prints the port it listens on, writes every message it accepts into the output folder
(raw message, envelope, subject, text and attachment, decoded), notes every connection in
connections.log, and stops by itself after --lifetime seconds.

Modes: plain (no login), auth (login required), starttls (login-free, STARTTLS required),
reject-rcpt (550 on every recipient), silent (accepts connections and never answers).
"""
import argparse
import asyncio
import email
import email.policy
import os
import socket
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", default="plain")
    p.add_argument("--out", required=True)
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--cert", default="")
    p.add_argument("--key", default="")
    p.add_argument("--lifetime", type=float, default=30)
    p.add_argument("--size-limit", type=int, default=0)
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)

    if a.mode == "silent":
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(8)
        print(s.getsockname()[1], flush=True)
        time.sleep(a.lifetime)
        return

    count = [0]

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if a.mode == "reject-rcpt":
                return "550 5.1.1 No such user here"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            count[0] += 1
            folder = os.path.join(a.out, "msg%d" % count[0])
            os.makedirs(folder)
            raw = envelope.original_content or envelope.content
            with open(os.path.join(folder, "raw.eml"), "wb") as f:
                f.write(raw)
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            with open(os.path.join(folder, "envelope.txt"), "w") as f:
                f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
            with open(os.path.join(folder, "subject.txt"), "w", encoding="utf-8") as f:
                f.write(str(msg["Subject"]))
            for part in msg.walk():
                if part.is_multipart():
                    continue
                if part.get_filename():
                    with open(os.path.join(folder, "attachment.bin"), "wb") as f:
                        f.write(part.get_payload(decode=True))
                    with open(os.path.join(folder, "attachment-name.txt"), "w") as f:
                        f.write(part.get_filename())
                elif part.get_content_type() == "text/plain":
                    with open(os.path.join(folder, "text.txt"), "wb") as f:
                        f.write(part.get_content().encode("utf-8"))
            return "250 Message accepted for delivery"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == a.user
              and auth_data.password.decode() == a.password)
        return AuthResult(success=ok, handled=False)

    class LoggingSMTP(SMTP):
        def connection_made(self, transport):
            with open(os.path.join(a.out, "connections.log"), "a") as f:
                f.write("connection\n")
            super().connection_made(transport)

    kwargs = dict(loop=None, auth_require_tls=False, authenticator=authenticator)
    if a.size_limit:
        kwargs["data_size_limit"] = a.size_limit
    if a.mode == "auth":
        kwargs["auth_required"] = True
    if a.mode == "starttls":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)
        kwargs["tls_context"] = ctx
        kwargs["require_starttls"] = True

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    kwargs["loop"] = loop
    server = loop.run_until_complete(
        loop.create_server(lambda: LoggingSMTP(Handler(), **kwargs), "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.call_later(a.lifetime, loop.stop)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
