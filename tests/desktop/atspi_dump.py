#!/usr/bin/python3
# Prints the AT-SPI tree of a program's windows, one line an object:
#   <depth spaces><role>|<name>|<description>
# atspi_dump.py PID [WINDOW-NAME]: only the windows of that name (all
# without). Exits 1 when the program has no accessible yet.
import sys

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


def main():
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
