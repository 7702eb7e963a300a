#!/usr/bin/python3
"""A stand-in for systemd on a private D-Bus daemon, for the service check.

    systemd_peer.py BUS_ADDRESS [--unit NAME] [--state STATE] [--pending-ms N] [--deny]

Owns "org.freedesktop.systemd1" on the bus at BUS_ADDRESS and answers the part
of systemd's manager and unit interfaces that the configurator uses: LoadUnit,
StartUnit and StopUnit, the unit properties LoadState, ActiveState and SubState,
and job objects that live until their unit settles.

--unit        the one unit that is installed; any other name is "not-found"
--state       its ActiveState at start: inactive, failed, active, activating, deactivating
--pending-ms  how long "activating" and "deactivating" last; -1: forever
--deny        StartUnit and StopUnit are refused as polkit refuses them

As systemd does for a caller that may not manage units, a StartUnit or StopUnit
without the flag that allows interactive authorisation is refused with
InteractiveAuthorizationRequired. Prints "READY 0" once the name is owned.
"""

import argparse
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MANAGER_PATH = "/org/freedesktop/systemd1"
BUS_NAME = "org.freedesktop.systemd1"

MANAGER_XML = """
<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="LoadUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="StartUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="StopUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
</node>"""

UNIT_XML = """
<node>
  <interface name="org.freedesktop.systemd1.Unit">
    <property name="Id" type="s" access="read"/>
    <property name="LoadState" type="s" access="read"/>
    <property name="ActiveState" type="s" access="read"/>
    <property name="SubState" type="s" access="read"/>
  </interface>
</node>"""

JOB_XML = """
<node>
  <interface name="org.freedesktop.systemd1.Job">
    <property name="Id" type="u" access="read"/>
    <property name="JobType" type="s" access="read"/>
    <property name="State" type="s" access="read"/>
  </interface>
</node>"""

SUB_STATES = {"active": "running", "activating": "start", "deactivating": "stop", "inactive": "dead", "failed": "failed"}


def unit_path(name):
    """systemd's object path of a unit: every byte but letters and digits as _xx."""
    escaped = "".join(c if c.isascii() and c.isalnum() else "_%02x" % b for c in name for b in c.encode())
    return MANAGER_PATH + "/unit/" + escaped


class Systemd:
    def __init__(self, connection, args):
        self.connection = connection
        self.installed = args.unit
        self.state = args.state
        self.pending_ms = args.pending_ms
        self.deny = args.deny
        self.units = {}  # name -> registration id
        self.job = None  # (path, registration id)
        self.job_count = 0
        self.unit_info = Gio.DBusNodeInfo.new_for_xml(UNIT_XML).interfaces[0]
        self.job_info = Gio.DBusNodeInfo.new_for_xml(JOB_XML).interfaces[0]
        manager_info = Gio.DBusNodeInfo.new_for_xml(MANAGER_XML).interfaces[0]
        connection.register_object(MANAGER_PATH, manager_info, self.manager_call, None, None)
        if self.installed:
            self.register_unit(self.installed)
            if self.state in ("activating", "deactivating"):
                self.settle_later("active" if self.state == "activating" else "inactive")

    # ----- units and jobs

    def register_unit(self, name):
        if name not in self.units:
            getter = lambda conn, sender, path, iface, prop, name=name: self.unit_property(name, prop)  # noqa: E731
            self.units[name] = self.connection.register_object(unit_path(name), self.unit_info, None, getter, None)
        return unit_path(name)

    def unit_property(self, name, prop):
        found = name == self.installed
        state = self.state if found else "inactive"
        values = {
            "Id": name,
            "LoadState": "loaded" if found else "not-found",
            "ActiveState": state,
            "SubState": SUB_STATES.get(state, "dead"),
        }
        return GLib.Variant("s", values[prop])

    def start_job(self, job_type, pending, settled):
        self.end_job()
        self.job_count += 1
        path = "%s/job/%d" % (MANAGER_PATH, self.job_count)
        values = {"Id": GLib.Variant("u", self.job_count), "JobType": GLib.Variant("s", job_type),
                  "State": GLib.Variant("s", "running")}
        getter = lambda conn, sender, p, iface, prop: values[prop]  # noqa: E731
        self.job = (path, self.connection.register_object(path, self.job_info, None, getter, None))
        self.state = pending
        self.settle_later(settled)
        return path

    def end_job(self):
        if self.job:
            self.connection.unregister_object(self.job[1])
            self.job = None

    def settle_later(self, settled):
        if self.pending_ms < 0:
            return

        def settle(job=self.job):
            if self.job == job:  # a later request has not replaced it
                self.state = settled
                self.end_job()
            return GLib.SOURCE_REMOVE

        GLib.timeout_add(self.pending_ms, settle)

    # ----- the manager's methods

    def manager_call(self, connection, sender, path, interface, method, parameters, invocation):
        name = parameters.unpack()[0]
        if method == "LoadUnit":
            invocation.return_value(GLib.Variant("(o)", (self.register_unit(name),)))
            return
        flags = invocation.get_message().get_flags()
        if not flags & Gio.DBusMessageFlags.ALLOW_INTERACTIVE_AUTHORIZATION:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                                         "Interactive authentication required.")
            return
        if self.deny:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Access denied")
            return
        if name != self.installed:
            invocation.return_dbus_error("org.freedesktop.systemd1.NoSuchUnit", "Unit %s not found." % name)
            return
        if method == "StartUnit":
            job = self.start_job("start", "activating", "active")
        else:
            job = self.start_job("stop", "deactivating", "inactive")
        invocation.return_value(GLib.Variant("(o)", (job,)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--unit", default="")
    parser.add_argument("--state", default="inactive")
    parser.add_argument("--pending-ms", type=int, default=500)
    parser.add_argument("--deny", action="store_true")
    args = parser.parse_args()

    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    connection = Gio.DBusConnection.new_for_address_sync(args.address, flags, None, None)
    connection.set_exit_on_close(True)
    systemd = Systemd(connection, args)  # noqa: F841 (lives as long as the loop)
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                                 GLib.Variant("(su)", (BUS_NAME, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, 10000, None)
    if reply.unpack()[0] != 1:
        print("Could not own %s" % BUS_NAME, file=sys.stderr)
        return 1
    print("READY 0", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
