#!/usr/bin/python3
# A window of the desktop's own shell on the session's Xwayland, as Plasma's desktop and panels are: "desktop" covers
# the screen as the desktop's background does; "panel" is a dock along the screen's top that keeps HEIGHT pixels from
# other windows (its strut), so the work area starts below it. Prints "mapped" once shown; "quit" on stdin ends it.
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401

kind = sys.argv[1]
width = int(sys.argv[2])
height = int(sys.argv[3])
window = Gtk.Window(title="Test " + kind)
window.set_type_hint(Gdk.WindowTypeHint.DESKTOP if kind == "desktop" else Gdk.WindowTypeHint.DOCK)
window.set_default_size(width, height)
window.move(0, 0)
window.realize()
if kind == "panel":
    xid = str(window.get_window().get_xid())
    for name, value in (("_NET_WM_STRUT_PARTIAL", "0,0,%d,0,0,0,0,0,0,%d,0,0" % (height, width - 1)),
                        ("_NET_WM_STRUT", "0,0,%d,0" % height)):
        subprocess.run(["xprop", "-id", xid, "-f", name, "32c", "-set", name, value], check=True)
window.show_all()
print("mapped", flush=True)


def on_stdin(channel, condition):
    line = channel.readline()
    if not line or line.strip() == "quit":
        Gtk.main_quit()
        return False
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
Gtk.main()
