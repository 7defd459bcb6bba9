#!/usr/bin/env python3
"""Proves that check_exports.py catches each fault of an export table it is meant to catch.

Builds small stand-in DLLs with the MinGW-w64 C compiler given on the command line, each
with one fault, and runs the check on them.
    check_exports_test.py CROSS_GCC
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_exports.py")
DEF_FILE = os.path.join(HERE, "..", "..", "page_library", "orvane.def")

# The five functions with the library's signatures; CC is the calling convention of all but
# Orvane_Run, RUN_CC that of Orvane_Run.
SOURCE = r"""
#ifndef CC
#define CC __stdcall
#endif
#ifndef RUN_CC
#define RUN_CC __stdcall
#endif
void* CC Orvane_Init(const char* a, const char* b) { (void)a; (void)b; return 0; }
void CC Orvane_Done(void* s) { (void)s; }
int RUN_CC Orvane_Run(void* s, void* b) { (void)s; (void)b; return 0; }
void* CC Orvane_GetPortretImage(void* s) { (void)s; return 0; }
void* CC Orvane_DestroyPortretImage(void* b) { return b; }
int helper(int x) { return x + 1; }
"""

COMPILER = None


class CheckExportsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.source = os.path.join(self.folder.name, "stand_in.c")
        with open(self.source, "w") as f:
            f.write(SOURCE)
        with open(DEF_FILE) as f:
            self.def_text = f.read()

    def tearDown(self):
        self.folder.cleanup()

    def is_32_bit(self):
        return "i686" in os.path.basename(COMPILER)

    def build(self, name, def_text=None, defines=(), extra=()):
        """Links stand_in.c into NAME with the given .def text (None: no .def file)."""
        path = os.path.join(self.folder.name, name)
        command = [COMPILER, "-shared", "-o", path, self.source]
        command += ["-D" + d for d in defines]
        if def_text is not None:
            def_path = os.path.join(self.folder.name, name + ".def")
            with open(def_path, "w") as f:
                f.write(def_text)
            command.append(def_path)
            command += ["-Wl,--kill-at", "-Wl,--enable-stdcall-fixup"]
        command += list(extra)
        subprocess.run(command, check=True, capture_output=True)
        return path

    def check(self, path):
        result = subprocess.run([sys.executable, CHECK, path], capture_output=True, text=True)
        return result.returncode, result.stdout

    def test_the_library_definition_file_passes(self):
        status, output = self.check(self.build("orvane.dll", self.def_text))
        self.assertEqual(status, 0, output)

    def test_faults_are_reported(self):
        cases = [
            ("a moved ordinal", self.def_text.replace("@3", "@7"), "Orvane_Run has ordinal 7"),
            ("an extra export", self.def_text + "    helper @6\n", "unexpected export helper"),
            ("a missing export",
             "\n".join(l for l in self.def_text.splitlines() if "Orvane_Done" not in l) + "\n",
             "Orvane_Done is not exported"),
            ("an export by ordinal only", self.def_text + "    helper @9 NONAME\n",
             "by ordinal only: 9"),
        ]
        for what, def_text, message in cases:
            with self.subTest(what):
                status, output = self.check(self.build("orvane.dll", def_text))
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)

    def test_export_everything_without_definition_file_fails(self):
        status, output = self.check(self.build("orvane.dll"))
        self.assertEqual(status, 1, output)
        self.assertIn("unexpected export helper", output)

    def test_other_dll_name_fails(self):
        status, output = self.check(self.build("other.dll", self.def_text.replace(
            "LIBRARY orvane", "LIBRARY other")))
        self.assertEqual(status, 1, output)
        self.assertIn("names the DLL", output)

    def test_32_bit_export_in_the_c_calling_convention_fails(self):
        if not self.is_32_bit():
            self.skipTest("the calling convention is checked in 32-bit DLLs only")
        status, output = self.check(self.build("orvane.dll", self.def_text, ["RUN_CC=__cdecl"]))
        self.assertEqual(status, 1, output)
        self.assertIn("ordinal 3 is not _Orvane_Run@8", output)
        self.assertNotIn("ordinal 1 is not", output)

    def test_32_bit_dll_without_symbols_fails(self):
        if not self.is_32_bit():
            self.skipTest("the calling convention is checked in 32-bit DLLs only")
        status, output = self.check(self.build("orvane.dll", self.def_text, extra=["-s"]))
        self.assertEqual(status, 1, output)
        self.assertIn("no symbol table", output)


if __name__ == "__main__":
    COMPILER = sys.argv.pop(1)
    unittest.main(verbosity=2)
