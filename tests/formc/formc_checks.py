"""formc as the build runs it: what it refuses, what it accepts, and how it fails.

Usage: formc_checks.py FORMC [unittest class names]
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

# The command that runs formc, emulator included when it is built for another CPU.
FORMC = []


def nest(levels, opening, closing, inner):
    return opening * levels + inner + closing * levels


def components(levels):
    """A chain of components, each the only child of the one before."""
    return "".join(f"object c{i}: T{i}\n" for i in range(levels + 1)) + "end\n" * (levels + 1)


def form(body):
    return f"object Form1: TForm1\n{body}\nend\n"


# The reader refuses what nests deeper than this, numbers items as 32-bit
# integers, and holds names in one length byte (class names below F0).
DEEP = 32

# name, text, where (line:column), what the message says
REFUSED = [
    ("components 30000 deep", components(30000), f"{DEEP + 2}:1", r"component nested deeper than 32 levels"),
    ("components one too deep", components(DEEP + 1), f"{DEEP + 2}:1", r"component nested deeper than 32 levels"),
    ("lists 30000 deep", form("  P = " + nest(30000, "(", ")", "1")), f"2:{7 + DEEP + 1}",
     r"value nested deeper than 32 levels"),
    ("lists one too deep", form("  P = " + nest(DEEP + 2, "(", ")", "")), f"2:{7 + DEEP + 1}",
     r"value nested deeper than 32 levels"),
    ("a value one too deep", form("  P = " + nest(DEEP + 1, "(", ")", "1")), f"2:{7 + DEEP + 1}",
     r"value nested deeper than 32 levels"),
    ("collections 30000 deep", form("  P = " + nest(30000, "<item P = ", " end>", "1")), f"2:{7 + 10 * (DEEP + 1)}",
     r"value nested deeper than 32 levels"),
    ("a list in the deepest component", components(DEEP).replace(f"T{DEEP}\n", f"T{DEEP}\nP = (1)\n"),
     f"{DEEP + 2}:6", r"value nested deeper than 32 levels"),
    ("an item number in a too deep collection", form("  P = " + nest(DEEP, "(", ")", "<item [1] end>")),
     f"2:{7 + DEEP + 7}", r"value nested deeper than 32 levels"),
    ("item number above 32 bits", form("  P = <item [2147483648] end>"), "2:14", r"item number 2147483648 is outside"),
    ("item number below 32 bits", form("  P = <item [-2147483649] end>"), "2:14", r"item number -2147483649 is outside"),
    ("item number past 64 bits", form("  P = <item [$10000000000000000] end>"), "2:14", r"integer out of range"),
    ("item number with a fraction", form("  P = <item [1.5] end>"), "2:14", r"item number is an integer, not 1\.5"),
    ("item number missing", form("  P = <item [] end>"), "2:14", r"item number expected"),
    ("class name of 240 bytes", f"object a: {'T' * 240}\nend\n", "1:11", r"name of 240 characters \(at most 239\)"),
    ("class name of 255 bytes", f"object a: {'T' * 255}\nend\n", "1:11", r"name of 255 characters \(at most 239\)"),
    ("name of 256 bytes", f"object {'a' * 256}: T\nend\n", "1:8", r"name of 256 characters \(at most 255\)"),
    ("property name of 256 bytes", form("  " + "P" * 256 + " = 1"), "2:3", r"name of 256 characters"),
    ("identifier of 256 bytes", form("  P = " + "i" * 256), "2:7", r"name of 256 characters"),
    ("set member of 256 bytes", form("  P = [a, " + "m" * 256 + "]"), "2:11", r"name of 256 characters"),
    ("empty class name", "object Form1: ''\nend\n", "1:15", r"a name expected, not an empty string"),
    ("empty property name", form("  '' = 1"), "2:3", r"a name expected, not an empty string"),
    ("two decimal points", form("  P = 1.2.3"), "2:7", r"malformed number '1\.2\.3'"),
    ("exponent without digits", form("  P = 5e"), "2:7", r"malformed number '5e'"),
    ("exponent sign without digits", form("  P = -5e+"), "2:7", r"malformed number '-5e\+'"),
    ("fraction without digits", form("  P = 1."), "2:7", r"malformed number '1\.'"),
    ("letters after digits", form("  P = 12abc"), "2:7", r"malformed number '12abc'"),
    ("hexadecimal without digits", form("  P = $"), "2:7", r"malformed number '\$'"),
    ("hexadecimal with a fraction", form("  P = $1.8"), "2:7", r"malformed number '\$1\.8'"),
    ("real number too large", form("  P = 1e99999"), "2:7", r"real number out of range: 1e99999"),
    ("integer past 64 bits", form("  P = 18446744073709551616"), "2:7", r"integer out of range"),
    ("negative integer past 64 bits", form("  P = -9223372036854775809"), "2:7", r"integer out of range"),
    ("unterminated string", form("  P = 'abc"), "2:11", r"unterminated string"),
    ("character code past 255", form("  P = 'a'#256"), "2:10", r"character code 0 to 255 expected after '#'"),
    ("unterminated binary data", "object Form1: TForm1\n  P = {0A", "2:10", r"unterminated binary data"),
    ("odd binary data", form("  P = {0A1}"), "2:11", r"odd number of digits"),
    ("no end", "object Form1: TForm1\n  P = 1\n", "3:1", r"name expected"),
    ("text after the end", form("") + "x", "4:1", r"text after the final end"),
]

# Texts at the reader's limits; each compiles, and its dump compiles to the same bytes.
ACCEPTED = [
    ("components 32 deep", components(DEEP)),
    ("lists 32 deep", form("  P = " + nest(DEEP + 1, "(", ")", ""))),
    ("a value 32 deep", form("  P = " + nest(DEEP, "(", ")", "1"))),
    ("an item number 32 deep", form("  P = " + nest(DEEP - 1, "(", ")", "<item [1] P = 2 end>"))),
    ("item numbers at the 32-bit bounds", form("  P = <item [2147483647] end item [-2147483648] end item [$7FFFFFFF] end>")),
    ("class name of 239 bytes", f"object a: {'T' * 239}\nend\n"),
    ("names of 255 bytes", f"object {'a' * 255}: T\n  {'P' * 255} = {'i' * 255}\n  S = [{'m' * 255}]\nend\n"),
    ("numbers", form("  A = -9223372036854775808\n  B = 18446744073709551615\n  C = $FF\n  D = -$10\n"
                     "  E = 1.5\n  F = -2.5e-3\n  G = 1E+25\n  H = 0.1\n  I = 3.141592653589793238462")),
    ("strings", form("  A = 'it''s'#9'x'\n  B = #0 + 'y'\n  C = '" + "z" * 300 + "'")),
    ("quoted names", "object '': 'object'\n  'end' = 1\nend\n"),
    ("the description", open(os.path.join(os.path.dirname(__file__), "../../res/unit1.form")).read()),
]


def formc(*args, stdout=subprocess.PIPE):
    return subprocess.run([*FORMC, *args], stdout=stdout, stderr=subprocess.PIPE, timeout=60)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name, content=None):
        p = os.path.join(self.dir.name, name)
        if content is not None:
            with open(p, "wb") as f:
                f.write(content.encode("latin-1") if isinstance(content, str) else content)
        return p


class Refuses(Scratch):
    def test_refused_texts(self):
        for name, text, where, message in REFUSED:
            with self.subTest(name):
                src = self.path("in.form", text)
                out = self.path("out.bin")
                if os.path.exists(out):
                    os.remove(out)
                r = formc("compile", src, out)
                err = r.stderr.decode("latin-1")
                self.assertEqual(r.returncode, 1, err)
                self.assertRegex(err, "^formc: " + re.escape(f"{src}:{where}: ") + ".*" + message + ".*\n$")
                self.assertFalse(os.path.exists(out), "nothing is written for a refused text")


class Accepts(Scratch):
    def test_texts_at_the_limits(self):
        for name, text in ACCEPTED:
            with self.subTest(name):
                first = self.path("first.bin")
                r = formc("compile", self.path("in.form", text), first)
                self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))
                dump = formc("dump", first)
                self.assertEqual(dump.returncode, 0, dump.stderr.decode("latin-1"))
                second = self.path("second.bin")
                r = formc("compile", self.path("dump.form", dump.stdout), second)
                self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))
                with open(first, "rb") as a, open(second, "rb") as b:
                    self.assertEqual(a.read(), b.read())


def stream(class_name, name, properties=b""):
    def short(s):
        return bytes([len(s)]) + s
    return b"TPF0" + short(class_name) + short(name) + properties + b"\0\0"


class Output(Scratch):
    def test_compile_to_a_full_disk(self):
        r = formc("compile", self.path("in.form", form("  Left = 5")), "/dev/full")
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(), r"cannot write /dev/full: No space left on device")

    def test_dump_to_a_full_disk(self):
        with open("/dev/full", "wb") as full:
            r = formc("dump", self.path("in.bin", stream(b"TForm1", b"Form1")), stdout=full)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(), r"cannot write standard output: No space left on device")

    def test_dump_names_the_text_cannot_hold(self):
        # (component name, class name, property name) as stored, and as dumped
        cases = [
            (b"a\0b", b"TForm1", b"Left", "'a'#0'b'", "TForm1", "Left"),
            (b"", b"TForm1", b"Left", "''", "TForm1", "Left"),
            (b"end", b"T x", b"object", "'end'", "'T x'", "'object'"),
            (b"Form1", b"TForm1", b"Font.Name", "Form1", "TForm1", "Font.Name"),
        ]
        for name, cls, prop, name_text, cls_text, prop_text in cases:
            with self.subTest(name):
                data = stream(cls, name, bytes([len(prop)]) + prop + b"\x02\x05")
                r = formc("dump", self.path("in.bin", data))
                self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))
                self.assertEqual(r.stdout.decode("latin-1"),
                                 f"object {name_text}: {cls_text}\n  {prop_text} = 5\nend\n")
                # and the dump compiles back to the same bytes
                text = self.path("out.txt", r.stdout)
                r = formc("compile", text, self.path("again.bin"))
                self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))
                with open(self.path("again.bin"), "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_dump_refuses_a_broken_stream(self):
        src = self.path("in.bin", stream(b"TForm1", b"Form1")[:-1])
        r = formc("dump", src)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(), "^formc: " + re.escape(src) + r": Invalid component stream at offset 18: the data ends inside a list")

    def test_missing_input(self):
        src = self.path("missing.form")
        r = formc("compile", src, self.path("out.bin"))
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(), re.escape(f"cannot open {src}: No such file or directory"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    FORMC = [sys.argv[1]]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
