# The whole GNOME screen as a PNG at argv[1], through the desktop's screenshot portal, as an application with
# the screenshot permission takes it (the permission is granted first, so the desktop asks nothing).
import shutil
import sys
import urllib.parse
import urllib.request

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
loop = GLib.MainLoop()
store = dbus.Interface(
    bus.get_object("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore"),
    "org.freedesktop.impl.portal.PermissionStore")
store.SetPermission("screenshot", True, "screenshot", "", ["yes"])
portal = dbus.Interface(bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
                        "org.freedesktop.portal.Screenshot")
sender = bus.get_unique_name()[1:].replace(".", "_")
answer = {}


def responded(response, results):
    answer["response"] = int(response)
    answer["uri"] = str(results.get("uri", ""))
    loop.quit()


bus.add_signal_receiver(responded, "Response", "org.freedesktop.portal.Request", None,
                        "/org/freedesktop/portal/desktop/request/%s/tollvaneshot" % sender)
portal.Screenshot("", {"handle_token": "tollvaneshot", "interactive": False})
GLib.timeout_add(30000, loop.quit)
loop.run()
if answer.get("response") != 0 or not answer.get("uri"):
    sys.exit(1)
shutil.move(urllib.parse.unquote(urllib.parse.urlparse(answer["uri"]).path), sys.argv[1])
