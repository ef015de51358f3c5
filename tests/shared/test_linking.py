"""Each extension module, the private native helpers included, links nothing
but the C library and exports nothing but its PyInit_ function; built with
the public C API only, it calls no private function of the interpreter."""

import importlib
import os
import struct

import pytest

from support import EXTENSION_MODULES, PROJECT_ROOT

# The C library and its dynamic loader.
ALLOWED = {"libc.so.6", "ld-linux-x86-64.so.2"}


def elf_sections(path):
    """The bytes of a 64-bit little-endian ELF shared object and its section
    headers (sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size,
    sh_link, sh_info, sh_addralign, sh_entsize)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1
    e_shoff, = struct.unpack_from("<Q", data, 0x28)
    e_shentsize, e_shnum = struct.unpack_from("<HH", data, 0x3A)
    return data, [struct.unpack_from("<IIQQQQIIQQ", data, e_shoff + i * e_shentsize) for i in range(e_shnum)]


def text_at(data, strtab, offset):
    start = strtab[4] + offset
    return data[start:data.index(b"\0", start)].decode()


def needed_libraries(path):
    """The DT_NEEDED entries of a 64-bit little-endian ELF shared object."""
    data, sections = elf_sections(path)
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
                names.append(text_at(data, strtab, val))
    return names


def dynamic_symbols(path):
    """The entries of the dynamic symbol table, the null symbol left out: (name,
    binding (STB_*), section index (0 for an undefined symbol))."""
    data, sections = elf_sections(path)
    entries = []
    for sh in sections:
        if sh[1] != 11:  # SHT_DYNSYM
            continue
        strtab = sections[sh[6]]
        for off in range(sh[4] + 24, sh[4] + sh[5], 24):  # entry 0 is the null symbol
            st_name, st_info, _, st_shndx = struct.unpack_from("<IBBH", data, off)
            entries.append((text_at(data, strtab, st_name), st_info >> 4, st_shndx))
    return entries


def undefined_symbols(path):
    """The names that the dynamic symbol table leaves undefined, weak
    references (which may stay unresolved) left out."""
    return {name for name, binding, shndx in dynamic_symbols(path) if shndx == 0 and binding != 2}  # not STB_WEAK


def exported_symbols(path):
    """The names that the module defines for others to bind to: every defined
    entry of the dynamic symbol table (a local one has no place there)."""
    return {name for name, _, shndx in dynamic_symbols(path) if shndx != 0}


def public_api_names():
    """The _Py names that the public macros and inline functions of the
    interpreter's headers expand to (the list the build checks against)."""
    with open(os.path.join(PROJECT_ROOT, "cmake", "public_api_symbols.txt")) as f:
        return {line.strip() for line in f if line.startswith("_Py")}


@pytest.mark.parametrize("module", EXTENSION_MODULES)
def test_module_links_only_the_c_library(module):
    needed = needed_libraries(importlib.import_module(module).__file__)
    assert "libc.so.6" in needed
    assert set(needed) <= ALLOWED, needed


@pytest.mark.parametrize("module", EXTENSION_MODULES)
def test_module_exports_only_its_init_function(module):
    # The C++ runtime linked in statically (about 950 names: the personality
    # routine, __cxa_throw, the type infos) stays out of the table, and with
    # it every name of ours (cmake/module_exports.map).
    assert exported_symbols(importlib.import_module(module).__file__) == {"PyInit_" + module}


@pytest.mark.parametrize("module", EXTENSION_MODULES)
def test_only_the_public_build_calls_private_functions(module):
    # Built with TQ_PUBLIC_API_ONLY (the public pass sets
    # TARQUELL_PUBLIC_API_ONLY) a module leaves no private function of the
    # interpreter undefined; a normal build on CPython 3.10 to 3.13 calls some
    # (src/shared/private_functions.hpp), which shows that the reader sees them.
    undefined = undefined_symbols(importlib.import_module(module).__file__)
    assert "PyObject_GetAttr" in undefined
    private = {name for name in undefined if name.startswith("_Py")} - public_api_names()
    if os.environ.get("TARQUELL_PUBLIC_API_ONLY") == "1":
        assert not private, sorted(private)
    else:
        assert "_PyType_Lookup" in private
