"""Each extension module, the private native helpers included, links nothing
but the C library and exports nothing but its PyInit_ function; built with
the public C API only, it calls no private function of the interpreter.  Its
thread-local block (ours and the C++ runtime's it links in) is static TLS,
which the loader gives every thread from its start, so that a thread's first
touch of it never allocates (where a failed allocation would end the
process)."""

import ctypes
import importlib
import os
import shutil
import struct
import subprocess
import sys
import threading

import pytest

from support import EXTENSION_MODULES, PROJECT_ROOT, run_child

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


def program_headers(path):
    """The (p_type, p_memsz, p_align) of each program header of a 64-bit
    little-endian ELF file."""
    with open(path, "rb") as f:
        data = f.read()
    e_phoff, = struct.unpack_from("<Q", data, 0x20)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 0x36)
    headers = []
    for i in range(e_phnum):
        p_type, _, _, _, _, _, p_memsz, p_align = struct.unpack_from("<IIQQQQQQ", data, e_phoff + i * e_phentsize)
        headers.append((p_type, p_memsz, p_align))
    return headers


def program_header_types(path):
    """The p_type of each program header of a 64-bit little-endian ELF file."""
    return [p_type for p_type, _, _ in program_headers(path)]


def dynamic_entries(path):
    """The (tag, value) entries of the dynamic section of a 64-bit
    little-endian ELF shared object, with the string table they refer to."""
    data, sections = elf_sections(path)
    entries = []
    for sh in sections:
        if sh[1] != 6:  # SHT_DYNAMIC
            continue
        for off in range(sh[4], sh[4] + sh[5], 16):
            tag, val = struct.unpack_from("<qQ", data, off)
            if tag == 0:
                break
            entries.append((tag, val))
        return data, sections[sh[6]], entries
    return data, None, entries


def needed_libraries(path):
    """The DT_NEEDED entries of a 64-bit little-endian ELF shared object."""
    data, strtab, entries = dynamic_entries(path)
    return [text_at(data, strtab, val) for tag, val in entries if tag == 1]  # DT_NEEDED


def dynamic_relocation_types(path):
    """The type (R_X86_64_*) of each entry of the RELA sections."""
    data, sections = elf_sections(path)
    types = []
    for sh in sections:
        if sh[1] != 4:  # SHT_RELA
            continue
        for off in range(sh[4], sh[4] + sh[5], 24):
            _, r_info = struct.unpack_from("<QQ", data, off)
            types.append(r_info & 0xFFFFFFFF)
    return types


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


def cmakes():
    """(version line, path) of each cmake that a build here may take, one per
    version: the build tools' own (in this venv), the one on PATH and the
    system's.  scikit-build-core takes a cmake it finds whenever its version
    is recent enough, so the link's check may run under any of them."""
    found = {}
    for path in (os.path.join(sys.prefix, "bin", "cmake"), shutil.which("cmake"), "/usr/bin/cmake",
                 "/usr/local/bin/cmake"):
        if path and os.access(path, os.X_OK):
            listed = subprocess.run([path, "--version"], capture_output=True, text=True)
            if listed.returncode == 0:
                found.setdefault(listed.stdout.splitlines()[0], path)
    return sorted(found.items())


@pytest.mark.skipif(shutil.which("nm") is None, reason="no nm (binutils) to list the symbols with")
def test_the_link_check_runs_under_every_cmake_found():
    # The check after each link is a script (cmake -P), which takes no
    # policies from the project: under a cmake 3.x whose defaults are old it
    # must still read its conditions, pass the modules as they are built and
    # refuse a module that exports a name other than the one it is told.
    script = os.path.join(PROJECT_ROOT, "cmake", "check_module_symbols.cmake")
    public = []
    if os.environ.get("TARQUELL_PUBLIC_API_ONLY") == "1":
        public = ["-DPUBLIC_ONLY=" + os.path.join(PROJECT_ROOT, "cmake", "public_api_symbols.txt")]
    found = cmakes()
    assert found, "no cmake found"
    for version, cmake in found:

        def check(module, init):
            command = [cmake, "-DMODULE=" + importlib.import_module(module).__file__, "-DINIT=" + init,
                       "-DNM=" + shutil.which("nm")]
            return subprocess.run(command + public + ["-P", script], capture_output=True, text=True)

        for module in EXTENSION_MODULES:
            passed = check(module, "PyInit_" + module)
            assert (passed.returncode, passed.stderr) == (0, ""), (version, module)
        refused = check("quillet", "PyInit_other")
        assert refused.returncode != 0, version
        # cmake wraps its message to the width of the page, where a long
        # path may break the sentence across lines.
        assert "exports symbols other than PyInit_other" in " ".join(refused.stderr.split()), (version, refused.stderr)
        assert "PyInit_quillet" in refused.stderr, (version, refused.stderr)


PT_TLS, DT_FLAGS, DF_STATIC_TLS = 7, 30, 0x10
R_X86_64_TPOFF64 = 18


@pytest.mark.parametrize("module", EXTENSION_MODULES)
def test_module_asks_for_static_tls(module):
    # Compiled with -ftls-model=initial-exec (CMakeLists.txt), the module's
    # code reaches its thread_local variables at a fixed offset from the
    # thread pointer (TPOFF64) and the module is marked DF_STATIC_TLS: the
    # loader places its whole block in the static TLS area at the import.  The
    # C++ runtime's exception globals (__cxa_get_globals, compiled into
    # libstdc++.a with the local-dynamic model) still go through
    # __tls_get_addr, which then finds them in that same static block.
    path = importlib.import_module(module).__file__
    assert PT_TLS in program_header_types(path)
    flags = [val for tag, val in dynamic_entries(path)[2] if tag == DT_FLAGS]
    assert flags and flags[0] & DF_STATIC_TLS, flags
    assert R_X86_64_TPOFF64 in dynamic_relocation_types(path)


def static_tls_taken(path):
    """What the module's thread-local block takes of the static TLS area: its
    size rounded up to its alignment (0 without a block)."""
    for p_type, memsz, align in program_headers(path):
        if p_type == PT_TLS:
            align = max(align, 1)
            return (memsz + align - 1) // align * align
    return 0


def test_the_modules_take_little_of_the_static_tls_room():
    # The C library keeps about 1,700 bytes of static TLS for all the
    # libraries that a process loads after its start and that ask for it
    # (libgomp and the like, bundled in many wheels): the modules together
    # leave nearly all of it to them.  Each holds the C++ runtime's exception
    # globals and the time at which the thread took the interpreter lock; the
    # module that holds the process's state, its few per-thread counts too.
    taken = {m: static_tls_taken(importlib.import_module(m).__file__) for m in EXTENSION_MODULES}
    assert sum(taken.values()) <= 300, taken


LIBRARY_WITH_STATIC_TLS = """
__thread char block[64] __attribute__((tls_model("initial-exec")));
char* block_%d(void) { return block; }
"""

AFTER_LIBRARIES = """
    import ctypes, os, sys
    for path in sys.argv[1:]:
        ctypes.CDLL(path)
    os.cpu_count = lambda: 8
    import quillet, bivalor, morvane, lentivo, _digraph_scores
    t = quillet.cRandomPerformanceTableau(numberOfActions=20, seed=1)
    road = bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2).relation
    print(road == bivalor.IntegerBipolarOutrankingDigraph(t).relation)
"""


def test_the_modules_import_after_twenty_libraries_that_take_static_tls(tmp_path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        pytest.skip("no C compiler to make the libraries")
    libraries = []
    for k in range(20):
        source = tmp_path / ("block%d.c" % k)
        source.write_text(LIBRARY_WITH_STATIC_TLS % k)
        library = tmp_path / ("libblock%d.so" % k)
        subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-o", str(library), str(source)], check=True)
        libraries.append(str(library))
    child = run_child(AFTER_LIBRARIES, *libraries, text=True)
    assert (child.returncode, child.stdout) == (0, "True\n"), child.stderr[-3000:]


class DlPhdrInfo(ctypes.Structure):
    _fields_ = [("dlpi_addr", ctypes.c_uint64), ("dlpi_name", ctypes.c_char_p), ("dlpi_phdr", ctypes.c_void_p),
                ("dlpi_phnum", ctypes.c_uint16), ("dlpi_adds", ctypes.c_ulonglong),
                ("dlpi_subs", ctypes.c_ulonglong), ("dlpi_tls_modid", ctypes.c_size_t),
                ("dlpi_tls_data", ctypes.c_void_p)]


def tls_blocks_of_this_thread():
    """The loaded objects' paths, each with whether the calling thread holds
    its thread-local block already (dl_iterate_phdr's dlpi_tls_data: null for
    a block that the loader would allocate on the thread's first touch)."""
    callback_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(DlPhdrInfo), ctypes.c_size_t, ctypes.c_void_p)
    held = {}

    def each(info, size, _):
        if size >= ctypes.sizeof(DlPhdrInfo) and info.contents.dlpi_name:
            held[os.path.realpath(info.contents.dlpi_name.decode())] = bool(info.contents.dlpi_tls_data)
        return 0

    libc = ctypes.CDLL(None)
    libc.dl_iterate_phdr.argtypes = [callback_type, ctypes.c_void_p]
    libc.dl_iterate_phdr(callback_type(each), None)
    return held


def test_a_new_thread_holds_every_module_block_from_its_start():
    # A thread that never ran the modules' code: with dynamic TLS it would
    # hold none of their blocks yet, and its first touch of one (a helper's
    # first throw, say) would allocate it, ending the process when that fails.
    for module in EXTENSION_MODULES:
        importlib.import_module(module)
    seen = []
    thread = threading.Thread(target=lambda: seen.append(tls_blocks_of_this_thread()))
    thread.start()
    thread.join()
    held = seen[0]
    files = [os.path.realpath(importlib.import_module(m).__file__) for m in EXTENSION_MODULES]
    assert {f: held.get(f) for f in files} == {f: True for f in files}


# Under an address-space cap that the process has filled up to a given slack,
# the digraph's construction runs its helper threads (forced by
# TARQUELL_PARALLEL_TEST), whose allocations fail with std::bad_alloc: the
# first throw on a helper touches the module's thread-local block.  The
# interpreter takes its small objects from malloc too (PYTHONMALLOC), so that
# the filling leaves the C library's allocator few blocks to spare.  The
# child prints what the call gave and whether the construction after the cap
# is lifted gives the relation of the one before.
CAPPED_CONSTRUCTION = """
    import resource, sys
    import quillet, bivalor
    slack = int(sys.argv[1]) << 20
    t = quillet.cRandomPerformanceTableau(numberOfActions=200, seed=1)
    before = bivalor.IntegerBipolarOutrankingDigraph(t).relation
    def size():
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) << 10 for line in f if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (size() + (64 << 20), resource.RLIM_INFINITY))
    big, small = [None] * 128, [None] * 300000
    nb = ns = 0
    try:
        while nb < len(big):
            big[nb] = bytearray(1 << 20)
            nb += 1
    except MemoryError:
        pass
    for block in (1 << 16, 1 << 12, 1 << 8):
        try:
            while ns < len(small):
                small[ns] = bytearray(block)
                ns += 1
        except MemoryError:
            pass
    freed = 0
    while nb and freed < slack:
        nb -= 1
        freed += len(big[nb])
        big[nb] = None
    try:
        bivalor.IntegerBipolarOutrankingDigraph(t)
        outcome = "built"
    except MemoryError:
        outcome = "MemoryError"
    del big, small
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(outcome, bivalor.IntegerBipolarOutrankingDigraph(t).relation == before)
"""


def test_helpers_out_of_memory_under_a_cap_raise_memory_error():
    # With the blocks allocated on a thread's first touch, this child ended
    # ("cannot allocate memory for thread-local data: ABORT", status 127) in
    # 6 to 10 runs of 10 at each of these slacks (CPython 3.10 and 3.12).
    env = {"TARQUELL_PARALLEL_TEST": "4", "PYTHONMALLOC": "malloc"}
    for slack_mb in (8, 12, 24, 32, 40) * 2:
        child = run_child(CAPPED_CONSTRUCTION, str(slack_mb), env=env, text=True)
        assert (child.returncode, child.stderr) == (0, ""), slack_mb
        assert child.stdout.split() in (["MemoryError", "True"], ["built", "True"]), (slack_mb, child.stdout)
