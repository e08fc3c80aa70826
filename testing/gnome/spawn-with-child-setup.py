#!/usr/bin/python3
# Spawns a program as GLib does with a child setup function: forks, runs the setup in the child, execs, and waits
# until the exec closes the report pipe. With "deadlock" the setup takes a lock another thread held at the fork, as
# gnome-shell's JavaScript setup can, and the child never gets to its exec. Prints "child <pid>", then "spawned" once
# the wait is over.
import os
import sys
import threading
import time

lock = threading.Lock()
held = threading.Event()


def holder():
    with lock:
        held.set()
        time.sleep(3600)


if sys.argv[1] == "deadlock":
    threading.Thread(target=holder, daemon=True).start()
    held.wait()
report_read, report_write = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(report_read)
    if sys.argv[1] == "deadlock":
        lock.acquire()
    os.execv("/bin/sleep", ["sleep", "600"])
os.close(report_write)
print("child", pid, flush=True)
os.read(report_read, 8)
print("spawned", flush=True)
sys.stdin.read()
