#!/usr/bin/python3
"""measure.py OUT COMMAND...: runs COMMAND and appends to OUT its CPU seconds
(user + system, with its children), its wall seconds and its peak resident
memory in kB (the largest of the process and its children). Exits with the
command's status."""
import os
import sys
import time

out, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
pid = os.fork()
if pid == 0:
    try:
        os.execvp(command[0], command)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
with open(out, "a") as f:
    f.write(f"{usage.ru_utime + usage.ru_stime:.4f} {wall:.4f} {usage.ru_maxrss}\n")
sys.exit(os.waitstatus_to_exitcode(status))
