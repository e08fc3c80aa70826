# Answers GNOME's "Remote desktop" question as a user would: ticks "Allow remote interaction", then presses Share,
# through the dialog's accessibility (AT-SPI). Exits 0 once answered, 1 when no dialog came in time. A negative
# thinking time waits, once the dialog is there, for a line on stdin before the answer.
import sys
import time

import pyatspi


def find(node, role, name, depth=0):
    if node is None or depth > 16:
        return None
    try:
        if node.getRoleName() == role and name in (node.name or ""):
            return node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return None
    for child in children:
        found = find(child, role, name, depth + 1)
        if found:
            return found
    return None


def answer(deadline, think):
    desktop = pyatspi.Registry.getDesktop(0)
    while time.monotonic() < deadline:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if not app or app.name != "xdg-desktop-portal-gnome":
                continue
            allow = find(app, "check box", "Allow remote interaction")
            share = find(app, "push button", "Share")
            if not (allow and share):
                continue
            if think < 0:
                sys.stdin.readline()
                think = 0
            if think > 0:
                time.sleep(think)
                think = 0
            if pyatspi.STATE_CHECKED not in allow.getState().getStates():
                allow.queryAction().doAction(0)
            while pyatspi.STATE_SENSITIVE not in share.getState().getStates():
                if time.monotonic() > deadline:
                    return False
                time.sleep(0.05)
            share.queryAction().doAction(0)
            return True
        time.sleep(0.2)
    return False


sys.exit(0 if answer(time.monotonic() + float(sys.argv[1] if len(sys.argv) > 1 else 60),
                     float(sys.argv[2]) if len(sys.argv) > 2 else 0) else 1)
