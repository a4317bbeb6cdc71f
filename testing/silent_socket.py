#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Unix socket that takes every connection and never answers on it, as a
bus or session manager that hangs does: the tests' stand-in for one.
  silent_socket.py PATH"""
import socket
import sys
import time

server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(64)
held = []
while True:
    conn, _ = server.accept()
    held.append(conn)  # kept open, never read or written
    time.sleep(0)
