#!/usr/bin/env python3
"""SMTP server for the tests, with a throw-away certificate.

    smtp_peer.py certs DIR
        writes ca.pem, server.pem and key.pem (for 127.0.0.1-3 and localhost) into DIR
    smtp_peer.py serve DIR HOST PORT MODE USER PASSWORD
        MODE is "implicit" (TLS from the first byte), "starttls" (STARTTLS required) or
        "plain" (no TLS offered at all);
        the certificate files come from DIR. Each accepted message is written to
        DIR/mail-N.eml, its envelope to DIR/mail-N.env, its headers to DIR/mail-N.hdr
        (with the sender's display name and address as parsed, FromName= and FromAddr=),
        its text to DIR/mail-N.body and its attachments to DIR/mail-N.attI-NAME.
        Recipients containing "reject" are refused with 550. Prints "READY <port>" and serves until killed.
"""
import datetime
import email
import email.policy
import ipaddress
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def make_certs(directory):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Kestrel test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    names = [x509.DNSName("localhost")] + [x509.IPAddress(ipaddress.ip_address("127.0.0.%d" % i)) for i in (1, 2, 3)]
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .sign(ca_key, hashes.SHA256()))
    with open(os.path.join(directory, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(directory, "server.pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(directory, "key.pem"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "reject" in address:
            return "550 5.1.1 Recipient rejected by the test server"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        base = os.path.join(self.directory, "mail-%d" % n)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write("from=%s\n" % envelope.mail_from)
            for rcpt in envelope.rcpt_tos:
                f.write("to=%s\n" % rcpt)
            f.write("tls=%s\n" % (server.transport.get_extra_info("ssl_object") is not None))
            f.write("login=%s\n" % (session.login_data.decode() if isinstance(session.login_data, bytes) else session.login_data))
        message = email.message_from_bytes(envelope.original_content or envelope.content, policy=email.policy.default)
        with open(base + ".hdr", "w", encoding="utf-8") as f:
            for name in ("From", "To", "Subject", "Date"):
                f.write("%s=%s\n" % (name, message.get(name, "")))
            sender = message["From"].addresses[0] if message["From"] is not None else None
            f.write("FromName=%s\n" % (sender.display_name if sender else ""))
            f.write("FromAddr=%s\n" % (sender.addr_spec if sender else ""))
        for index, part in enumerate(message.iter_attachments()):
            with open("%s.att%d-%s" % (base, index, part.get_filename()), "wb") as f:
                f.write(part.get_payload(decode=True))
        body = message.get_body(preferencelist=("plain", "html"))
        with open(base + ".body", "w") as f:
            f.write(body.get_content() if body is not None else "")
        os.rename(base + ".eml.part", base + ".eml")
        return "250 Message accepted"


def serve(directory, host, port, mode, user, password):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(directory, "server.pem"), os.path.join(directory, "key.pem"))

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
            and auth_data.password.decode() == password
        return AuthResult(success=ok, handled=False)

    kwargs = dict(hostname=host, port=int(port), authenticator=authenticator, auth_require_tls=(mode != "plain"))
    if mode == "implicit":
        kwargs["ssl_context"] = ctx
    elif mode == "plain":
        pass
    else:
        kwargs["tls_context"] = ctx
        kwargs["require_starttls"] = True
    controller = Controller(Recorder(directory), **kwargs)
    controller.start()
    print("READY %d" % int(port), flush=True)
    threading.Event().wait()


def main():
    if sys.argv[1] == "certs":
        make_certs(sys.argv[2])
        print("READY 0", flush=True)
    else:
        serve(*sys.argv[2:8])


if __name__ == "__main__":
    main()
