#!/usr/bin/python3
"""A notification service that records: owns org.freedesktop.Notifications
on the session bus, runs COMMAND, and writes each Notify call it received
to OUT as one JSON line ({"summary": ..., "body": ...}).

Usage: notify_recorder.py OUT COMMAND...
(run under dbus-run-session, so that the bus is a private one)"""

import json
import subprocess
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

received = []
status = [1]
loop = GLib.MainLoop()


def on_call(_conn, _sender, _path, _iface, method, params, invocation):
    if method == "Notify":
        args = params.unpack()
        received.append({"app": args[0], "summary": args[3], "body": args[4]})
        invocation.return_value(GLib.Variant("(u)", (len(received),)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("recorder", "test", "1", "1.2")))
    else:
        invocation.return_value(None)


def run_command():
    status[0] = subprocess.call(sys.argv[2:])
    GLib.idle_add(loop.quit)


def on_name(_conn, _name):
    threading.Thread(target=run_command, daemon=True).start()


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE, on_name, None)
    loop.run()
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        for notice in received:
            out.write(json.dumps(notice) + "\n")
    sys.exit(status[0])


main()
