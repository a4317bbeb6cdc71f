#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Prints the AT-SPI tree of a program's windows, one line an object:
#   <depth spaces><role>|<name>|<description>
# atspi_dump.py PID [WINDOW-NAME]: only the windows of that name (all
# without). Exits 1 when the program has no accessible yet.
# atspi_dump.py --watch PID SECONDS: the program's frame (its main window)
# read every 50 ms; each time its name or description is new, a line
#   <epoch ms>|<name>|<description>
# ("ready" first, once the frame is found).
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def app_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def dump(obj, depth, out):
    role = obj.get_role_name()
    name = obj.get_name() or ""
    description = obj.get_description() or ""
    out.append("%s%s|%s|%s" % ("  " * depth, role, name, description))
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is not None:
            dump(child, depth + 1, out)


def frame_of(app):
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        if w is not None and w.get_role() == Atspi.Role.FRAME:
            return w
    return None


def watch(pid, seconds):
    end = time.time() + seconds
    frame = None
    while frame is None and time.time() < end:
        app = app_of(pid)
        frame = frame_of(app) if app is not None else None
        if frame is None:
            time.sleep(0.1)
    if frame is None:
        return 1
    print("ready", flush=True)
    last = None
    while time.time() < end:
        # Name and description are two calls: a new name sent between them
        # would pair an old name with a new description. The name read
        # again tells.
        while True:
            frame.clear_cache()
            name = frame.get_name() or ""
            description = frame.get_description() or ""
            frame.clear_cache()
            if (frame.get_name() or "") == name:
                break
        now = (name, description)
        if now != last:
            print("%d|%s|%s" % (int(time.time() * 1000), now[0], now[1]), flush=True)
            last = now
        time.sleep(0.05)
    return 0


def main():
    if sys.argv[1] == "--watch":
        return watch(int(sys.argv[2]), float(sys.argv[3]))
    pid = int(sys.argv[1])
    window = sys.argv[2] if len(sys.argv) > 2 else None
    app = app_of(pid)
    if app is None:
        return 1
    out = []
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        if w is None or (window is not None and (w.get_name() or "") != window):
            continue
        dump(w, 0, out)
    if not out:
        return 1
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
