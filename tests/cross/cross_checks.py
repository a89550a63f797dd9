"""The build's tools as built for another CPU, run under qemu-user, against the
build machine's own: the same bytes and the same text.

Usage:
  cross_checks.py formc RUN DIR CPU FOREIGN_FORMC NATIVE_FORMC FORM_TEXT FORM_BINARY
  cross_checks.py embedres RUN DIR CPU FOREIGN_EMBEDRES SCRIPT NATIVE_OUTPUT ICON_VALUE ENDIAN

RUN DIR CPU is how tests/cross/run.sh runs a program of that CPU; ENDIAN is
"little" or "big", the target's byte order.
"""

import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "formc"))
import formc_checks  # noqa: E402

ARGS = {}


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, **kwargs)


def decimal_texts():
    """Reals where a conversion goes wrong first: ties, the ends of the range,
    gradual underflow, long digit strings; then many drawn at random."""
    texts = ["0.0", "-0.0", "1.5", "0.1", "-2.5e-3", "1E+25", "3.141592653589793238462",
             "18446744073709551617.0", "18446744073709551619.0", "9007199254740993.0",
             "1.18973149535723176502e+4932", "1.18973149535723176505e+4932",
             "3.36210314311209350626e-4932", "3.64519953188247460253e-4951", "2.7e-4951", "1.8e-4951",
             "1e-5000", "0.000123456789012345678901234567890", "123456789012345678901234567890.0",
             "4.9406564584124654e-324", "1.7976931348623157e308", "1.401298464324817e-45", "3.4028234663852886e38"]
    rng = random.Random(20261214)
    for _ in range(1500):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 25)))
        exponent = rng.choice([rng.randint(-40, 40), rng.randint(-400, 400), rng.randint(-4970, 4950)])
        texts.append(f"{rng.choice(['', '-'])}{digits[0]}.{digits[1:] or '0'}e{exponent}")
    return texts


def real_stream():
    """A stream with reals of every stored format, as bytes drawn at random
    and as the special encodings (infinities, NaNs, subnormals, unnormals)."""
    rng = random.Random(1214)
    values = []
    for i in range(600):
        significand, exponent = rng.getrandbits(64), rng.getrandbits(16)
        if i % 4 == 0:
            exponent = (exponent & 0x8000) | (0x7FFF if i % 8 else 0)
        if i % 16 == 1:
            significand &= ~(1 << 63)
        values.append(bytes([5]) + struct.pack("<QH", significand, exponent))
        values.append(bytes([15]) + struct.pack("<I", rng.getrandbits(32)))
        values.append(bytes([17]) + struct.pack("<Q", rng.getrandbits(64)))
        values.append(bytes([16]) + struct.pack("<q", rng.getrandbits(64) - (1 << 63)))
    props = b"".join(bytes([len(name)]) + name + value
                     for name, value in ((f"P{i}".encode(), v) for i, v in enumerate(values)))
    return formc_checks.stream(b"TForm1", b"Form1", props)


class Formc(formc_checks.Scratch):
    def native(self, *args):
        return run([ARGS["native"], *args])

    def test_the_description_compiles_to_the_same_bytes(self):
        out = self.path("unit1.bin")
        r = formc_checks.formc("compile", ARGS["form_text"], out)
        self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))
        with open(out, "rb") as got, open(ARGS["form_binary"], "rb") as expected:
            data = got.read()
            self.assertEqual(data, expected.read())
        self.assertEqual(len(data), 105)

    def test_texts_compile_and_dump_as_on_the_build_machine(self):
        reals = formc_checks.form("\n".join(f"  R{i} = {t}" for i, t in enumerate(decimal_texts())))
        for name, text in formc_checks.ACCEPTED + [("reals", reals)]:
            with self.subTest(name):
                src = self.path("in.form", text)
                here, there = self.path("native.bin"), self.path("foreign.bin")
                r = self.native("compile", src, here)
                self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))
                r = formc_checks.formc("compile", src, there)
                self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))
                with open(here, "rb") as a, open(there, "rb") as b:
                    self.assertEqual(b.read(), a.read())
                self.assertEqual(formc_checks.formc("dump", there).stdout, self.native("dump", here).stdout)

    def test_stored_reals_dump_as_on_the_build_machine(self):
        src = self.path("reals.bin", real_stream())
        expected = self.native("dump", src)
        self.assertEqual(expected.returncode, 0, expected.stderr.decode("latin-1"))
        got = formc_checks.formc("dump", src)
        self.assertEqual(got.returncode, 0, got.stderr.decode("latin-1"))
        self.assertEqual(got.stdout.decode().splitlines(), expected.stdout.decode().splitlines())


class Embedres(formc_checks.Scratch):
    def test_the_same_source_and_the_icon_in_the_targets_byte_order(self):
        out = self.path("resources.cpp")
        r = run([*ARGS["emulator"], ARGS["embedres"], ARGS["script"], out,
                 *sum((["-I", d] for d in ARGS["include"]), [])])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(out) as got, open(ARGS["native_output"]) as expected:
            native = expected.read()
            self.assertEqual(got.read(), native)
        # The native source's icon array, as numbers, in the target's order.
        array = re.search(r"const std::uint32_t \w+\[\] = \{([^}]*)\}", native).group(1)
        words = [int(w, 16) for w in re.findall(r"0x([0-9A-F]{8})u", array)]
        self.assertGreater(len(words), 2 + 16 * 16)
        value = run([*ARGS["emulator"], ARGS["icon_value"]])
        self.assertEqual(value.returncode, 0, value.stderr.decode())
        order = "<" if ARGS["endian"] == "little" else ">"
        self.assertEqual(value.stdout, struct.pack(f"{order}{len(words)}I", *words))


def emulator(run_sh, directory, cpu, program):
    if not program or not os.path.exists(program):
        # run.sh says why, and fails on CI.
        sys.exit(subprocess.run(["bash", run_sh, directory, cpu, ""]).returncode)
    r = subprocess.run(["bash", run_sh, directory, cpu, "--emulator"], stdout=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit(r.returncode)
    return [r.stdout.decode().strip()]


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("formc", "embedres"):
        sys.exit(__doc__)
    what, rest = sys.argv[1], sys.argv[2:]
    if what == "formc":
        run_sh, directory, cpu, foreign, ARGS["native"], ARGS["form_text"], ARGS["form_binary"] = rest[:7]
        formc_checks.FORMC = emulator(run_sh, directory, cpu, foreign) + [foreign]
        # formc's own checks, and the same results as the build machine's formc.
        classes = [formc_checks.Refuses, formc_checks.Accepts, formc_checks.Output, Formc]
    else:
        run_sh, directory, cpu, ARGS["embedres"], ARGS["script"], ARGS["native_output"], ARGS["icon_value"], \
            ARGS["endian"] = rest[:8]
        ARGS["include"] = rest[8:]
        ARGS["emulator"] = emulator(run_sh, directory, cpu, ARGS["embedres"])
        classes = [Embedres]
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
