"""Each extension module, the private native helpers included, links nothing
but the C library."""

import importlib
import struct

import pytest

from support import EXTENSION_MODULES

# The C library and its dynamic loader.
ALLOWED = {"libc.so.6", "ld-linux-x86-64.so.2"}


def needed_libraries(path):
    """The DT_NEEDED entries of a 64-bit little-endian ELF shared object."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1
    e_shoff, = struct.unpack_from("<Q", data, 0x28)
    e_shentsize, e_shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, e_shoff + i * e_shentsize) for i in range(e_shnum)]
    names = []
    for sh in sections:
        if sh[1] != 6:  # SHT_DYNAMIC
            continue
        strtab = sections[sh[6]]
        for off in range(sh[4], sh[4] + sh[5], 16):
            tag, val = struct.unpack_from("<qQ", data, off)
            if tag == 0:
                break
            if tag == 1:  # DT_NEEDED
                start = strtab[4] + val
                names.append(data[start:data.index(b"\0", start)].decode())
    return names


@pytest.mark.parametrize("module", EXTENSION_MODULES)
def test_module_links_only_the_c_library(module):
    needed = needed_libraries(importlib.import_module(module).__file__)
    assert "libc.so.6" in needed
    assert set(needed) <= ALLOWED, needed
