#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Prints each start-up notification message sent to the root window
(_NET_STARTUP_INFO_BEGIN / _NET_STARTUP_INFO client messages, 20 bytes each,
up to a zero byte), one a line, as it completes. Once it listens it sets
the root's _QUOLBRIX_TEST_WATCH property to the word given and prints
"time N", the X server's time then, which a launcher puts in its ids."""
import sys

from Xlib import X, Xatom, display

d = display.Display()
root = d.screen().root
begin = d.intern_atom("_NET_STARTUP_INFO_BEGIN")
more = d.intern_atom("_NET_STARTUP_INFO")
root.change_attributes(event_mask=X.PropertyChangeMask)
d.sync()
ready = d.intern_atom("_QUOLBRIX_TEST_WATCH")
root.change_property(ready, Xatom.STRING, 8, (sys.argv[1] if len(sys.argv) > 1 else "ready").encode())
d.flush()

partial = {}  # by the sending window
while True:
    ev = d.next_event()
    if ev.type == X.PropertyNotify and ev.atom == ready:
        sys.stdout.write("time %d\n" % ev.time)
        sys.stdout.flush()
        continue
    if ev.type != X.ClientMessage or ev.client_type not in (begin, more):
        continue
    fmt, data = ev.data
    if fmt != 8:
        continue
    chunk = bytes(data)
    text = (b"" if ev.client_type == begin else partial.get(ev.window.id, b"")) + chunk
    if b"\0" in text:
        partial.pop(ev.window.id, None)
        sys.stdout.write(text.split(b"\0", 1)[0].decode("utf-8", "replace") + "\n")
        sys.stdout.flush()
    else:
        partial[ev.window.id] = text
