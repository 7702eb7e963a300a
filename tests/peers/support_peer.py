#!/usr/bin/env python3
"""A double of the support service, with its own cipher implementation.

    support_peer.py KEY RECORD MODE

Deciphers each posted envelope (two-key triple DES, CBC, the fixed IV, hex text,
padded with spaces to whole 8-byte blocks, none added to a whole block),
appends the named elements it holds as one JSON line to RECORD, and answers
with an enciphered RESPONSE according to MODE. An envelope that holds a zero
byte (padded with zero bytes, say) is refused: its record carries "error" and
the answer is rsFailure with the reason, whatever the MODE:
    success  ResponseType rsSuccess
    failure  ResponseType rsFailure with a text
    garbage  a body that deciphers to text that is not XML
    empty    an empty body
A GET of "/areyouthere" is answered 200 "Yes" (any other path 404); each GET
is recorded as {"path": ..., "method": "GET"}.
Prints "READY <port>" once it listens on 127.0.0.1.
"""
import json
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape
from http.server import BaseHTTPRequestHandler, HTTPServer

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

IV = bytes.fromhex("3C1F58B2D0946A7E")
NAMED = ["ClientID", "Timestamp", "EventDatetime", "Level", "LogType", "LogMessage", "Area", "ProductID", "Version"]


def cipher(key):
    return Cipher(algorithms.TripleDES(key), modes.CBC(IV))


def encipher(key, text):
    data = text.encode("utf-8")
    data += b" " * (-len(data) % 8)
    enc = cipher(key).encryptor()
    return (enc.update(data) + enc.finalize()).hex().upper().encode("ascii")


def decipher(key, hex_text):
    dec = cipher(key).decryptor()
    plain = dec.update(bytes.fromhex(hex_text)) + dec.finalize()
    if b"\0" in plain:
        raise ValueError("zero byte in the deciphered envelope at %d of %d" % (plain.index(b"\0"), len(plain)))
    return plain.rstrip(b" ").decode("utf-8")


def response(key, client_id, text, rtype):
    return encipher(key, "<RESPONSE><ClientID>%s</ClientID><Timestamp>20240305143000123</Timestamp>"
                         "<ResponseText>%s</ResponseText><Content/><ResponseType>%s</ResponseType></RESPONSE>"
                    % (escape(client_id), escape(text), rtype))


def main():
    key = sys.argv[1].encode("latin-1")
    record, mode = sys.argv[2], sys.argv[3]

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            with open(record, "a") as f:
                f.write(json.dumps({"path": self.path, "method": "GET"}) + "\n")
            found = self.path == "/areyouthere"
            answer = b"Yes" if found else b"Not here"
            self.send_response(200 if found else 404)
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("ascii")
            entry = {"path": self.path}
            try:
                xml_text = decipher(key, body)
                root = ET.fromstring(xml_text)
                entry["root"] = root.tag
                entry["RequestType"] = root.get("RequestType")
                children = list(root)
                entry["order"] = [c.tag for c in children if c.tag in NAMED]
                entry["fillers"] = [c.tag for c in children if c.tag not in NAMED]
                entry["filler_texts"] = [c.text for c in children if c.tag not in NAMED]
                for name in NAMED:
                    entry[name] = [c.text or "" for c in children if c.tag == name]
                entry["xml"] = xml_text
            except Exception as exc:  # recorded for the test to see
                entry["error"] = repr(exc)
            with open(record, "a") as f:
                f.write(json.dumps(entry) + "\n")
            client_id = (entry.get("ClientID") or [""])[0]
            if "error" in entry:
                answer = response(key, client_id, "Envelope refused: " + entry["error"], "rsFailure")
            elif mode == "empty":
                answer = b""
            elif mode == "garbage":
                answer = encipher(key, "this is not xml")
            elif mode == "success":
                answer = response(key, client_id, "Logged", "rsSuccess")
            else:
                answer = response(key, client_id, "Rejected by the double", "rsFailure")
            self.send_response(200)
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

    server = HTTPServer(("127.0.0.1", 0), Handler)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
