#!/usr/bin/env python3
"""Runs a command and measures how long after its start the pixels of a part of an X window change:
the time from a change on disk until the program shows it. Prints the seconds, or exits 1 when
nothing changed within the timeout. Only libX11 through ctypes.
usage: x11_watch.py WINDOW X Y WIDTH HEIGHT TIMEOUT COMMAND..."""
import ctypes
import ctypes.util
import hashlib
import subprocess
import sys
import time


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def main():
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    window = int(sys.argv[1], 0)
    left, top, width, height = (int(v) for v in sys.argv[2:6])
    timeout = float(sys.argv[6])
    command = sys.argv[7:]
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")

    def snapshot():
        image = x.XGetImage(display, window, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            sys.exit(f"x11_watch.py: cannot read window {sys.argv[1]}")
        size = image.contents.bytes_per_line * image.contents.height
        digest = hashlib.sha1(ctypes.string_at(image.contents.data, size)).digest()
        x.XFree(image.contents.data)
        x.XFree(image)
        return digest

    before = snapshot()
    # Counted from the start of the command: the change on disk begins with it.
    start = time.monotonic()
    subprocess.run(command, check=True)
    while time.monotonic() - start < timeout:
        if snapshot() != before:
            print(f"{time.monotonic() - start:.3f}")
            x.XCloseDisplay(display)
            return
        time.sleep(0.002)
    x.XCloseDisplay(display)
    sys.exit(1)


if __name__ == "__main__":
    main()
