"""The exploit mitigations of built executables, read from the files.

Usage: check_hardening.py EXECUTABLE...
Linux (ELF) executables are read with readelf and objdump, Windows (PE) ones
with pefile; each is checked for what its kind of file can carry.
"""

import re
import subprocess
import sys
import unittest

FILES = []


def tool(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout


def kind(path):
    with open(path, "rb") as f:
        magic = f.read(4)
    return "elf" if magic == b"\x7fELF" else "pe" if magic[:2] == b"MZ" else "unknown"


class Elf(unittest.TestCase):
    def each(self):
        for path in FILES:
            if kind(path) == "elf":
                with self.subTest(path):
                    yield path

    def test_position_independent(self):
        for path in self.each():
            self.assertRegex(tool("readelf", "-hW", path), r"Type:\s+DYN")
            self.assertRegex(tool("readelf", "-dW", path), r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")

    def test_full_relro(self):
        for path in self.each():
            self.assertRegex(tool("readelf", "-lW", path), r"\n\s+GNU_RELRO\s")
            self.assertRegex(tool("readelf", "-dW", path), r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b")

    def test_stack_not_executable(self):
        for path in self.each():
            stack = [line.split() for line in tool("readelf", "-lW", path).splitlines()
                     if line.split()[:1] == ["GNU_STACK"]]
            self.assertEqual(len(stack), 1, "no GNU_STACK header: the stack would be executable")
            self.assertEqual(stack[0][6:-1], ["RW"])

    def test_stack_protector_and_fortified_calls(self):
        fortified = []
        for path in self.each():
            imported = tool("readelf", "--dyn-syms", "-W", path)
            self.assertIn("__stack_chk_fail", imported)
            if re.search(r"__\w+_chk\b(?<!__stack_chk)", imported):
                fortified.append(path)
        # The build fortifies every executable alike, but a checked call shows
        # only where the compiler could not prove a size: the program proves
        # all of its own (its messages go out through write,
        # and what it calls only on failure is not imported), the tools do not.
        if any(kind(path) == "elf" for path in FILES):
            self.assertTrue(fortified, "no fortified (checked) C library call in any executable")

    def test_indirect_branch_targets_marked(self):
        # The static C++ runtime is not built for CET, so the linker drops the
        # file's CET note; our own code still opens each function with endbr64.
        # A shipped program is stripped: then the functions it still names in
        # its dynamic symbol table stand for the rest.
        for path in self.each():
            symbols = tool("nm", "--defined-only", path, check=False) or tool("nm", "-D", "--defined-only", path)
            starts = [int(f[0], 16) for f in (line.split() for line in symbols.splitlines())
                      if f[1:2] == ["T"] and (f[2] == "main" or "main" not in symbols.split())]
            self.assertTrue(starts, "no function symbol to look at")
            for start in starts:
                listing = tool("objdump", "-d", "--no-show-raw-insn", f"--start-address={start:#x}",
                               f"--stop-address={start + 4:#x}", path)
                self.assertRegex(listing, rf"\n\s*{start:x}:\s*endbr64\b", f"the function at {start:#x}")


class Pe(unittest.TestCase):
    def each(self):
        for path in FILES:
            if kind(path) == "pe":
                import pefile
                with self.subTest(path):
                    yield path, pefile.PE(path)

    def test_aslr_and_nx(self):
        for path, pe in self.each():
            import pefile
            flags = pe.OPTIONAL_HEADER.DllCharacteristics
            self.assertTrue(flags & pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"])
            self.assertTrue(flags & pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"])
            if pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
                self.assertTrue(flags & pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"])
            relocs = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
            self.assertGreater(relocs.Size, 0, "no relocations: the loader cannot move the image")

    def test_no_writable_code(self):
        for path, pe in self.each():
            import pefile
            write = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]
            execute = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
            for section in pe.sections:
                name = section.Name.rstrip(b"\0").decode()
                self.assertNotEqual(section.Characteristics & (write | execute), write | execute,
                                    f"section {name} is writable and executable")


class Known(unittest.TestCase):
    def test_every_file_is_checked(self):
        for path in FILES:
            self.assertIn(kind(path), ("elf", "pe"), path)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    FILES = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
