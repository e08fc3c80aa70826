#!/usr/bin/python3
# KWin's whole screen as a PNG at argv[1], through KWin's own screenshot interface: the test's KWin runs with
# OpenGL compositing (it takes pictures only then) and without the check of who asks.
import os
import sys

import dbus
import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

shots = dbus.Interface(dbus.SessionBus().get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                       "org.kde.KWin.ScreenShot2")
read_end, write_end = os.pipe()
told = shots.CaptureWorkspace({}, dbus.types.UnixFd(write_end))
os.close(write_end)
data = bytearray()
while True:
    chunk = os.read(read_end, 1 << 20)
    if not chunk:
        break
    data += chunk
width, height, stride = int(told["width"]), int(told["height"]), int(told["stride"])
# QImage's 32-bit formats lie in memory as blue, green, red, alpha.
data[0::4], data[2::4] = data[2::4], data[0::4]
GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(data)), GdkPixbuf.Colorspace.RGB, True, 8, width, height,
                                stride).savev(sys.argv[1], "png", [], [])
