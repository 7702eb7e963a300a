#!/usr/bin/env python3
"""FTP server for the tests: one account whose home is a given directory.

    ftp_peer.py HOME USER PASSWORD [--readonly] [--reply CMD=CODE[:TIMES]]...
                [--silent CMD] [--drop-data] [--stall-data] [--silent-after-data]
                [--logins FILE]

    --reply CMD=CODE[:TIMES]  answer the command CMD (USER, PASS, STOR, RNFR, ...)
                              with the reply CODE instead of carrying it out, the
                              first TIMES times (always without TIMES); a 421
                              reply also closes the control connection
    --silent CMD              from the command CMD on, never answer again
    --drop-data               reset an upload's data connection after its first
                              64 KiB and answer 426
    --stall-data              stop reading an upload's data connection after its
                              first 64 KiB, answering nothing
    --silent-after-data       take an upload's data whole, then never answer again
                              (no "226", no reply to QUIT)
    --logins FILE             append a line "LOGIN <user>" to FILE for every
                              successful login

Prints "READY <port>" once it listens on 127.0.0.1, then serves until killed.
"""
import argparse
import socket
import struct

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

DATA_BEFORE_TROUBLE = 65536


def parse_reply_rule(text):
    command, _, answer = text.partition("=")
    code, _, times = answer.partition(":")
    return command.upper(), {"code": int(code), "left": int(times) if times else None}


class TroubleDTPHandler(DTPHandler):
    """Data connection that can be reset or left unread once an upload is under way."""
    drop = False
    stall = False

    def troubled(self):
        return self.receive and self.tot_bytes_received >= DATA_BEFORE_TROUBLE

    def handle_read(self):
        DTPHandler.handle_read(self)
        if self._closed or not self.troubled():
            return
        if self.stall:
            self.modify_ioloop_events(0)  # nothing is read from here on
        elif self.drop:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.transfer_finished = False
            self._resp = ("426 Data connection reset by the test server.", lambda *args: None)
            self.close()

    handle_read_event = handle_read


class TroubleFTPHandler(FTPHandler):
    """Control connection that answers chosen commands with chosen replies, or falls silent."""
    reply_rules = {}
    silent_command = None
    dtp_handler = TroubleDTPHandler

    silent_after_data = False
    logins_file = None

    def on_login(self, username):
        if self.logins_file:
            with open(self.logins_file, "a") as logins:
                logins.write("LOGIN %s\n" % username)

    def __init__(self, *args, **kwargs):
        FTPHandler.__init__(self, *args, **kwargs)
        self.silenced = False

    def respond(self, resp, *args, **kwargs):
        if self.silent_after_data and resp.startswith("226"):
            self.silenced = True
        if self.silenced:
            return
        FTPHandler.respond(self, resp, *args, **kwargs)

    def pre_process_command(self, line, cmd, arg):
        if self.silenced or cmd == self.silent_command:
            self.silenced = True
            return
        rule = self.reply_rules.get(cmd)
        if rule is not None and rule["left"] != 0:
            if rule["left"] is not None:
                rule["left"] -= 1
            self.respond("%d Test server refuses %s." % (rule["code"], cmd))
            if rule["code"] == 421:
                self.close_when_done()
            return
        FTPHandler.pre_process_command(self, line, cmd, arg)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("home")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--readonly", action="store_true")
    parser.add_argument("--reply", action="append", default=[], type=parse_reply_rule)
    parser.add_argument("--silent")
    parser.add_argument("--drop-data", action="store_true")
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--silent-after-data", action="store_true")
    parser.add_argument("--logins")
    options = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, options.home,
                        perm="elr" if options.readonly else "elradfmwMT")
    handler = TroubleFTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.masquerade_address = None
    handler.reply_rules = dict(options.reply)
    handler.silent_command = options.silent.upper() if options.silent else None
    handler.silent_after_data = options.silent_after_data
    handler.logins_file = options.logins
    TroubleDTPHandler.drop = options.drop_data
    TroubleDTPHandler.stall = options.stall_data
    server = FTPServer(("127.0.0.1", 0), handler)
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
