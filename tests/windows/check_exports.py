#!/usr/bin/env python3
"""Checks the export table of a built orvane.dll.

The viewer binds the library's functions by ordinal, so the table is part of the interface:
exactly the five functions below, each under its undecorated name and its fixed ordinal, no
other export and no export by ordinal only. In a 32-bit DLL each export must also be the
function the compiler built in the Windows API calling convention (the callee removes its
arguments): the symbol table names it _Name@N, N being the bytes of arguments.

Reads the PE file itself, so it needs nothing but Python.
    check_exports.py orvane.dll [more.dll ...]
Exit status 0 when every DLL passes, 1 otherwise; each difference is printed.
"""
import struct
import sys

# name: (ordinal, bytes of arguments on a 32-bit stack)
EXPECTED = {
    "Orvane_Init": (1, 8),
    "Orvane_Done": (2, 4),
    "Orvane_Run": (3, 8),
    "Orvane_GetPortretImage": (4, 4),
    "Orvane_DestroyPortretImage": (5, 4),
}
EXPECTED_DLL_NAME = "orvane.dll"

MACHINE_I386 = 0x014C
MACHINE_AMD64 = 0x8664


class PeError(Exception):
    pass


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("not an MZ executable")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        coff = pe + 4
        (self.machine, sections, _, self.symbol_table, self.symbol_count, optional_size,
         _) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        magic = self.u16(optional)
        if magic == 0x10B:
            directories = optional + 96
        elif magic == 0x20B:
            directories = optional + 112
        else:
            raise PeError("unknown optional header magic 0x%x" % magic)
        self.image_base = self.u32(optional + 28) if magic == 0x10B else struct.unpack_from(
            "<Q", data, optional + 24)[0]
        self.export_rva, self.export_size = struct.unpack_from("<II", data, directories)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, vaddr, raw_size, raw_pointer = struct.unpack_from(
                "<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), vaddr,
                                  max(vsize, raw_size), raw_pointer))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset_of(self, rva):
        for _, vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise PeError("address 0x%x lies in no section" % rva)

    def string_at(self, offset):
        end = self.data.index(b"\0", offset)
        return self.data[offset:end].decode("latin-1")

    def exports(self):
        """Returns (dll name, {ordinal: rva}, {name: ordinal}, [forwarded ordinals])."""
        if self.export_rva == 0:
            return None, {}, {}, []
        d = self.offset_of(self.export_rva)
        (_, _, _, _, name_rva, base, function_count, name_count, functions, names,
         name_ordinals) = struct.unpack_from("<IIHHIIIIIII", self.data, d)
        by_ordinal = {}
        forwarded = []
        for i in range(function_count):
            rva = self.u32(self.offset_of(functions) + 4 * i)
            if rva == 0:
                continue
            by_ordinal[base + i] = rva
            if self.export_rva <= rva < self.export_rva + self.export_size:
                forwarded.append(base + i)
        by_name = {}
        for i in range(name_count):
            name = self.string_at(self.offset_of(self.u32(self.offset_of(names) + 4 * i)))
            by_name[name] = base + self.u16(self.offset_of(name_ordinals) + 2 * i)
        return self.string_at(self.offset_of(name_rva)), by_ordinal, by_name, forwarded

    def symbols(self):
        """Returns {symbol name: rva} from the COFF symbol table (empty when stripped)."""
        result = {}
        if self.symbol_table == 0:
            return result
        strings = self.symbol_table + 18 * self.symbol_count
        i = 0
        while i < self.symbol_count:
            entry = self.symbol_table + 18 * i
            raw_name, value, section, _, _, aux = struct.unpack_from("<8sIhHBB", self.data, entry)
            if raw_name[:4] == b"\0\0\0\0":
                name = self.string_at(strings + struct.unpack_from("<I", raw_name, 4)[0])
            else:
                name = raw_name.rstrip(b"\0").decode("latin-1")
            if 0 < section <= len(self.sections):
                result[name] = self.sections[section - 1][1] + value
            i += 1 + aux
        return result


def check(path):
    """Returns the list of differences found in one DLL."""
    with open(path, "rb") as f:
        pe = PeFile(f.read())
    problems = []
    dll_name, by_ordinal, by_name, forwarded = pe.exports()
    if dll_name is None:
        return ["no export table"]
    if dll_name.lower() != EXPECTED_DLL_NAME:
        problems.append("export table names the DLL %r, not %r" % (dll_name, EXPECTED_DLL_NAME))
    for name, (ordinal, _) in sorted(EXPECTED.items(), key=lambda item: item[1]):
        if name not in by_name:
            problems.append("%s is not exported by name" % name)
        elif by_name[name] != ordinal:
            problems.append("%s has ordinal %d, not %d" % (name, by_name[name], ordinal))
    for name in sorted(set(by_name) - set(EXPECTED)):
        problems.append("unexpected export %s (ordinal %d)" % (name, by_name[name]))
    named_ordinals = set(by_name.values())
    for ordinal in sorted(set(by_ordinal) - named_ordinals):
        problems.append("unexpected export by ordinal only: %d" % ordinal)
    for ordinal in forwarded:
        problems.append("ordinal %d is forwarded to another DLL" % ordinal)

    if pe.machine == MACHINE_I386:
        symbols = pe.symbols()
        if not symbols:
            problems.append("32-bit DLL has no symbol table: cannot check the calling convention")
        else:
            for name, (ordinal, argument_bytes) in EXPECTED.items():
                if ordinal not in by_ordinal:
                    continue
                decorated = "_%s@%d" % (name, argument_bytes)
                if symbols.get(decorated) != by_ordinal[ordinal]:
                    problems.append("ordinal %d is not %s, the callee-cleans-up function of %d "
                                    "argument bytes" % (ordinal, decorated, argument_bytes))
    elif pe.machine != MACHINE_AMD64:
        problems.append("unexpected machine type 0x%x" % pe.machine)
    return problems


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failed = False
    for path in paths:
        try:
            problems = check(path)
        except (OSError, PeError, struct.error, ValueError) as error:
            problems = ["cannot read: %s" % error]
        if problems:
            failed = True
            for problem in problems:
                print("%s: %s" % (path, problem))
        else:
            print("%s: exports match (%s)" % (path, ", ".join(
                "%d %s" % (ordinal, name)
                for name, (ordinal, _) in sorted(EXPECTED.items(), key=lambda item: item[1]))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
