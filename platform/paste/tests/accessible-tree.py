#!/usr/bin/python3
# A small accessibility tree on the bus DBUS_SESSION_BUS_ADDRESS names, standing for the desktop's accessibility
# bus: the registry's root lists one application; its one window is active; the window holds nodes that say they are
# focused, as KDE applications report them. Each node is given on the command line as
#   path:parent:states[:text:caret]
# where states is a comma list of focused, showing, active, and terminal (the node's role), and a node with text
# offers the Text interface with its caret there. An argument
#   application=SERVICE:PATH
# lists another connection's application on the root after the fixture's own. Prints "ready" once the names are on
# the bus; ends on a line "quit" or the end of its input.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROOT = "/org/a11y/atspi/accessible/root"
STATES = {"active": 1, "focused": 12, "showing": 25}
ROLE_TERMINAL = 60

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
unique = bus.get_unique_name()
nodes = {}


class Node(dbus.service.Object):
    def __init__(self, path, states=(), text=None, caret=-1, name="", role=0):
        super().__init__(bus, path)
        self.path = path
        self.role = role
        self.children = []
        self.states = states
        self.text = text
        self.caret = caret
        self.name = name

    @dbus.service.method(ACCESSIBLE, out_signature="a(so)")
    def GetChildren(self):
        return [(child.owner, dbus.ObjectPath(child.path)) for child in self.children]

    @dbus.service.method(ACCESSIBLE, out_signature="au")
    def GetState(self):
        words = [0, 0]
        for state in self.states:
            words[state // 32] |= 1 << (state % 32)
        return dbus.Array(words, signature="u")

    @dbus.service.method(ACCESSIBLE, out_signature="u")
    def GetRole(self):
        return dbus.UInt32(self.role)

    @dbus.service.method(TEXT, in_signature="ii", out_signature="s")
    def GetText(self, start, end):
        if self.text is None:
            raise dbus.exceptions.DBusException("no text here", name="org.freedesktop.DBus.Error.UnknownMethod")
        return self.text[start:end]

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == ACCESSIBLE and name == "Name":
            return self.name
        if interface == TEXT and name == "CaretOffset" and self.text is not None:
            return dbus.Int32(self.caret)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")


# The registry's root and the application live under the registry's own name, as at-spi's registry and one
# application's connection would.
registry_name = dbus.service.BusName("org.a11y.atspi.Registry", bus)
root = Node(ROOT)
root.owner = unique
application = Node("/app", name="fixture")
application.owner = unique
root.children.append(application)
nodes["/app"] = application
class Elsewhere:
    def __init__(self, owner, path):
        self.owner = owner
        self.path = path


for described in sys.argv[1:]:
    if described.startswith("application="):
        owner, path = described[len("application="):].split(":/", 1)
        root.children.append(Elsewhere(owner, "/" + path))
        continue
    fields = described.split(":")
    words = [s for s in fields[2].split(",") if s]
    path, parent, states = fields[0], fields[1], [STATES[s] for s in words if s in STATES]
    text = fields[3].replace("\\n", "\n") if len(fields) > 3 else None
    caret = int(fields[4]) if len(fields) > 4 else (len(text) if text is not None else -1)
    node = Node(path, states, text, caret, role=ROLE_TERMINAL if "terminal" in words else 0)
    node.owner = unique
    nodes[parent].children.append(node)
    nodes[path] = node

loop = GLib.MainLoop()


def on_input(channel, condition):
    line = channel.readline()
    if not line or line.strip() == "quit":
        loop.quit()
        return False
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
print("ready", flush=True)
loop.run()
