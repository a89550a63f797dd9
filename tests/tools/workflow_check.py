#!/usr/bin/env python3
"""tools/workflow.sh on a small project of its own: a skipped test's reason is
printed where the run's output shows it, not only in ctest's log, and the
workflow's status comes through.

    workflow_check.py WORKFLOW_SH
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

WORKFLOW = ""

LISTS = r"""
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME needs.m32 COMMAND sh -c "seq 1 50; echo 'SKIP: the -m32 compiler cannot link (apt-get install x)' >&2; exit 77")
set_tests_properties(needs.m32 PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME says.skipped COMMAND sh -c "echo 'not here: no display'")
set_tests_properties(says.skipped PROPERTIES SKIP_REGULAR_EXPRESSION "not here:")
add_test(NAME passes COMMAND sh -c "echo 'skipping nothing'")
add_test(NAME fails COMMAND sh -c "exit 3")
"""

PRESETS = {
    "version": 6,
    "configurePresets": [{"name": "p", "binaryDir": "${sourceDir}/build/p"}],
    "testPresets": [{"name": "p", "configurePreset": "p"}],
    "workflowPresets": [{"name": "p", "steps": [{"type": "configure", "name": "p"}, {"type": "test", "name": "p"}]}],
}


class Workflow(unittest.TestCase):
    def test_skipped_tests_are_listed_with_their_reasons(self):
        with tempfile.TemporaryDirectory() as source:
            with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
                f.write(LISTS)
            with open(os.path.join(source, "CMakePresets.json"), "w") as f:
                json.dump(PRESETS, f)
            run = subprocess.run(["bash", WORKFLOW, "p", "build/p"], cwd=source, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, timeout=120)
        out = run.stdout
        self.assertNotEqual(run.returncode, 0, "a failing test did not fail the workflow:\n" + out)
        listed = out[out.rfind("test(s) skipped:"):]
        self.assertIn("2 test(s) skipped:", out, out)
        self.assertIn("  needs.m32:\n      SKIP: the -m32 compiler cannot link (apt-get install x)\n", listed, out)
        self.assertIn("  says.skipped:\n      not here: no display\n", listed, out)
        self.assertNotIn("passes", listed, out)
        self.assertNotIn("fails", listed, out)


if __name__ == "__main__":
    WORKFLOW = os.path.abspath(sys.argv.pop(1))
    unittest.main()
