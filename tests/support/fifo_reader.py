"""fifo_reader.py FIFO OUT READY [COMMAND...]: opens FIFO for reading without
waiting for a writer, then creates READY, so that a test knows the FIFO has
its reader before it starts the writer; copies what the writer sends to OUT
until the writer closes it. With COMMAND, the FIFO holds as little as it can
(a page) and COMMAND runs once the writer has filled it, while the writer
waits in the middle of its write; the copy goes on after it."""
import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time

fifo, out, ready = sys.argv[1:4]
command = sys.argv[4:]
fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
if command:
    capacity = fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 4096)
open(ready, "w").close()
if command:
    while struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0] < capacity:
        time.sleep(0.01)
    subprocess.run(command, check=True)
waiting = select.poll()
waiting.register(fd, select.POLLIN)
with open(out, "wb") as copy:
    while True:
        waiting.poll()  # data, or the writer gone; nothing before a writer came
        try:
            chunk = os.read(fd, 1 << 16)
        except BlockingIOError:
            continue
        if not chunk:
            break
        copy.write(chunk)
