#!/usr/bin/env python3
"""FTP server for the tests: one account whose home is a given directory.

    ftp_peer.py HOME USER PASSWORD [--readonly]

Prints "READY <port>" once it listens on 127.0.0.1, then serves until killed.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password = sys.argv[1:4]
    perm = "elr" if "--readonly" in sys.argv else "elradfmwMT"
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm=perm)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.masquerade_address = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
