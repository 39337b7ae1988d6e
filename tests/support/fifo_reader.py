"""fifo_reader.py FIFO OUT READY: opens FIFO for reading without waiting for
a writer, then creates READY, so that a test knows the FIFO has its reader
before it starts the writer; copies what the writer sends to OUT until the
writer closes it."""
import os
import select
import sys

fifo, out, ready = sys.argv[1:]
fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
open(ready, "w").close()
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
