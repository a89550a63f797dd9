#!/usr/bin/env python3
"""Prints why each skipped test was skipped, which ctest keeps in its log only.

    skip-reasons.py CTEST_OUTPUT LAST_TEST_LOG

CTEST_OUTPUT is what ctest printed (it names the skipped tests: the log marks
them passed), LAST_TEST_LOG its Testing/Temporary/LastTest.log, which holds
each test's output. For each skipped test: its name and the lines of its
output that speak of skipping, or its last lines if none does.
"""
import re
import sys

TAIL = 3


def skipped_tests(ctest_output):
    return re.findall(r"^\s*\d+ - (.+) \(Skipped\)\s*$", ctest_output, re.M)


def outputs(log):
    """Each test's output in the log, and the reason ctest gives, by test name."""
    found = {}
    for block in re.split(r"^-{58}\n\n", log, flags=re.M):
        name = re.search(r"^\d+/\d+ Test: (.+)$", block, re.M)
        text = re.search(r"^Output:\n-{58}\n(.*?)<end of output>", block, re.M | re.S)
        if name and text:
            reason = re.search(r"^Test Pass Reason:\n(.+)$", block, re.M)
            found[name.group(1)] = (text.group(1), reason.group(1) if reason else None)
    return found


def reasons(output, ctest_reason):
    lines = [line for line in output.splitlines() if line.strip()]
    said = [line for line in lines if re.search(r"skip", line, re.I)]
    picked = said or lines[-TAIL:]
    if ctest_reason:
        picked.append(ctest_reason)
    return picked or ["(the test printed nothing)"]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], errors="replace") as f:
        names = skipped_tests(f.read())
    if not names:
        return
    try:
        with open(sys.argv[2], errors="replace") as f:
            found = outputs(f.read())
    except OSError as e:
        found = {}
        print(f"skip-reasons: cannot read the test log: {e}")
    print(f"{len(names)} test(s) skipped:")
    for name in names:
        print(f"  {name}:")
        output, ctest_reason = found.get(name, ("", None))
        for line in reasons(output, ctest_reason):
            print(f"      {line}")


if __name__ == "__main__":
    main()
