#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A notification server of the tests' own on the session bus: it takes
# org.freedesktop.Notifications, answers Notify with ids from 1 on and
# writes every call, one a line, tab-separated, to the log file:
#   <epoch ms> Notify <id> <app> <summary> <body> <actions, | between> <urgency> <timeout>
#   <epoch ms> CloseNotification <id>
# Test.Invoke(u id, s key) on the same object emits ActionInvoked for the
# program, as a click on the notice's button would; Test.Dismiss(u id)
# emits NotificationClosed.
#   notification_server.py LOG
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.quolbrix.Test">
    <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Dismiss"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"


class Server:
    def __init__(self, log):
        self.log = open(log, "a", buffering=1, encoding="utf-8")
        self.next = 1
        self.connection = None

    def write(self, *fields):
        clean = [str(f).replace("\t", " ").replace("\n", "\\n") for f in fields]
        self.log.write("%d\t%s\n" % (int(time.time() * 1000), "\t".join(clean)))

    def emit(self, name, args):
        self.connection.emit_signal(None, PATH, IFACE, name, args)

    def call(self, connection, sender, path, iface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "persistence"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "quolbrix", "1", "1.2")))
        elif method == "Notify":
            app, _replaces, _icon, summary, body, actions, hints, timeout = params.unpack()
            nid = self.next
            self.next += 1
            urgency = hints.get("urgency", "")
            self.write("Notify", nid, app, summary, body, "|".join(actions), urgency, timeout)
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            self.write("CloseNotification", nid)
            invocation.return_value(None)
            self.emit("NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
        elif method == "Invoke":
            nid, key = params.unpack()
            self.write("Invoke", nid, key)
            self.emit("ActionInvoked", GLib.Variant("(us)", (nid, key)))
            invocation.return_value(None)
        elif method == "Dismiss":
            (nid,) = params.unpack()
            self.emit("NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
            invocation.return_value(None)


def main():
    server = Server(sys.argv[1])
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    loop = GLib.MainLoop()

    def acquired(connection, name):
        server.write("Ready", name)

    def bus(connection, name):
        server.connection = connection
        for iface in info.interfaces:
            connection.register_object(PATH, iface, server.call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, bus,
                     acquired, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
