"""A cash drawer controller on a pseudo-terminal, for the serial port tests under Wine.

Usage: pty_controller.py LINK FOLDER MODE

Links LINK (a Wine dosdevices entry such as com42) to the terminal side of a new
pseudo-terminal and writes FOLDER/ready. In MODE "drain" it appends every byte it
receives to FOLDER/received; in MODE "hold" it never reads, like a controller that
stopped taking data. Once FOLDER/stop appears it writes the terminal's line settings to
FOLDER/settings, removes LINK and writes FOLDER/done.
"""

import fcntl
import os
import pty
import select
import sys
import termios
import time

SPEEDS = {getattr(termios, name): int(name[1:]) for name in dir(termios)
          if name.startswith("B") and name[1:].isdigit()}


def line_settings(fd):
    iflag, _, cflag, _, _, ospeed, _ = termios.tcgetattr(fd)
    sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
    parity = "odd" if cflag & termios.PARODD else "even"
    flow = [name for name, on in (("rtscts", cflag & termios.CRTSCTS),
                                  ("xon", iflag & termios.IXON),
                                  ("xoff", iflag & termios.IXOFF)) if on]
    return (f"speed {SPEEDS.get(ospeed, ospeed)}, {sizes[cflag & termios.CSIZE]} bits, "
            f"parity {parity if cflag & termios.PARENB else 'none'}, "
            f"{2 if cflag & termios.CSTOPB else 1} stop bits, "
            f"flow control {' '.join(flow) or 'none'}")


def main():
    link, folder, mode = sys.argv[1:4]
    controller, terminal = pty.openpty()
    # The terminal becomes this process's own controlling terminal, so that no other
    # process that opens it (Wine's server) takes it as its own and gets its hang-up.
    os.setsid()
    fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(terminal), link)
    open(os.path.join(folder, "ready"), "w").close()
    deadline = time.monotonic() + 300
    with open(os.path.join(folder, "received"), "ab", buffering=0) as received:
        while not os.path.exists(os.path.join(folder, "stop")) and time.monotonic() < deadline:
            if mode == "drain" and select.select([controller], [], [], 0.05)[0]:
                received.write(os.read(controller, 65536))
            elif mode != "drain":
                time.sleep(0.05)
    with open(os.path.join(folder, "settings"), "w") as settings:
        settings.write(line_settings(controller))
    os.unlink(link)
    open(os.path.join(folder, "done"), "w").close()


main()
