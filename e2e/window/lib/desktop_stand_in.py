"""The desktop's services on a test session bus, each recording what it is asked.

Owns the bus names given on the command line: org.freedesktop.FileManager1 (ShowItems,
ShowFolders) and org.freedesktop.Notifications (Notify, CloseNotification, GetCapabilities,
GetServerInformation). Prints "ready" once it owns them all, then one JSON line per call:
{"name": <bus name>, "method": <method>, "args": [...]}. A line "invoke <id> <action>" on its
standard input emits the notification service's ActionInvoked(id, action), as a click on a
notification does.

Runs on Debian's python3 with python3-gi; the bus is the one in DBUS_SESSION_BUS_ADDRESS.
"""

import json
import sys

from gi.repository import Gio, GLib

INTERFACES = {
    "org.freedesktop.FileManager1": """
<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>""",
    "org.freedesktop.Notifications": """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>""",
}
PATHS = {
    "org.freedesktop.FileManager1": "/org/freedesktop/FileManager1",
    "org.freedesktop.Notifications": "/org/freedesktop/Notifications",
}
ANSWERS = {
    "Notify": lambda: GLib.Variant("(u)", (1,)),
    "GetCapabilities": lambda: GLib.Variant("(as)", (["actions", "body"],)),
    "GetServerInformation": lambda: GLib.Variant("(ssss)", ("stand-in", "test", "1", "1.2")),
}


def plain(value):
    """A D-Bus value as JSON data; dictionaries of variants keep only their keys' texts."""
    if isinstance(value, dict):
        return {key: str(item) for key, item in value.items()}
    return value


def report(record):
    print(json.dumps(record), flush=True)


def on_call(_bus, _sender, _path, interface, method, parameters, invocation):
    report({"name": interface, "method": method, "args": [plain(v) for v in parameters.unpack()]})
    answer = ANSWERS.get(method)
    invocation.return_value(answer() if answer else None)


def main():
    names = sys.argv[1:]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for name in names:
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACES[name]).interfaces[0]
        bus.register_object(PATHS[name], info, on_call, None, None)
    owned = []
    loop = GLib.MainLoop()

    def acquired(_bus, name):
        owned.append(name)
        if len(owned) == len(names):
            print("ready", flush=True)

    def lost(_bus, name):
        report({"lost": name})
        loop.quit()

    for name in names:
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, lost)

    def on_input(channel, _condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        _, notification, action = line.split()
        bus.emit_signal(None, PATHS["org.freedesktop.Notifications"],
                        "org.freedesktop.Notifications", "ActionInvoked",
                        GLib.Variant("(us)", (int(notification), action)))
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    loop.run()


main()
