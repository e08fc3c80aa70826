#!/usr/bin/python3
# A GTK 4 text field in a window of its own, as GNOME's applications are built, for tests of what reaches one.
# It prints "ready" once its window is active with the field focused, then "text:" and the field's text as a JSON
# string at each change; "quit" on stdin ends it. --read-only makes a field that takes no paste, so it never reads
# the clipboard; --title names its window ("GTK text field" otherwise).
import json
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

read_only = "--read-only" in sys.argv[1:]
named = "--title" in sys.argv[1:-1]
title = sys.argv[sys.argv.index("--title") + 1] if named else "GTK text field"
# Each field an application of its own, as two programs are.
app = Gtk.Application(application_id="org.tollvane.TestField" + (".ReadOnly" if read_only else "")
                      + ("." + "".join(c for c in title if c.isalnum()) if named else ""))
ready = False


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def on_activate(application):
    window = Gtk.ApplicationWindow(application=application, title=title)
    window.set_default_size(480, 120)
    entry = Gtk.Entry()
    entry.set_editable(not read_only)
    window.set_child(entry)

    def report(*_):
        global ready
        if not ready and window.is_active():
            ready = True
            say("ready")

    entry.connect("changed", lambda e: say("text:" + json.dumps(e.get_text())))
    window.connect("notify::is-active", report)
    window.present()
    entry.grab_focus()
    GLib.timeout_add(100, lambda: (report(), not ready)[1])

    def on_stdin(channel, condition):
        line = channel.readline()
        if not line or line.strip() == "quit":
            application.quit()
            return False
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)


app.connect("activate", on_activate)
sys.exit(app.run([sys.argv[0]]))
