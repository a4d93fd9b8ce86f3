#!/usr/bin/env python3
"""Checks of gtest_batch.py against a small stand-in for a test program: the
batch fails whenever a case failed, crashed, hung or the process failed at
exit, however the case fares alone; the shuffled run does the same."""
import contextlib
import importlib.util
import io
import json
import os
import stat
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("gtest_batch", os.path.join(HERE, "gtest_batch.py"))
batch = importlib.util.module_from_spec(spec)
spec.loader.exec_module(batch)

# Prints what a gtest program prints for the cases of cases.json, each doing
# what its entry says: "pass", "skip", "fail", "crash", "hang", or
# "after X" (fails when case X ran before it in the same process). "exit N"
# as the entry "": the process exits with N after its cases. A shuffled run
# takes the cases in reverse order.
FAKE = textwrap.dedent("""\
    import json, os, sys, time
    spec = json.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases.json")))
    at_exit = int(spec.pop("", "exit 0").split()[1])
    names = list(spec)
    args = sys.argv[1:]
    if "--gtest_list_tests" in args:
        suites = {}
        for n in names:
            suites.setdefault(n.split(".")[0], []).append(n.split(".")[1])
        for s, cs in suites.items():
            print(s + ".")
            for c in cs:
                print("  " + c + ("  # GetParam() = 1" if "/" in c else ""))
        sys.exit(0)
    for a in args:
        if a.startswith("--gtest_filter="):
            names = [n for n in names if n in a[len("--gtest_filter="):].split(":")]
    if "--gtest_shuffle" in args:
        names.reverse()
    ran, failed = [], 0
    for n in names:
        what = spec[n]
        print("[ RUN      ] " + n, flush=True)
        if what == "crash":
            os._exit(134)
        if what == "hang":
            time.sleep(60)
        bad = what == "fail" or (what.startswith("after ") and what.split()[1] in ran)
        ran.append(n)
        where = ", where GetParam() = 1" if "/" in n else ""
        if bad:
            failed += 1
            print("[  FAILED  ] " + n + where + " (0 ms)")
        elif what == "skip":
            print("[  SKIPPED ] " + n + " (0 ms)")
        else:
            print("[       OK ] " + n + " (0 ms)")
    sys.exit(1 if failed else at_exit)
    """)


class Runner(unittest.TestCase):
    def program(self, cases):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        with open(os.path.join(d.name, "cases.json"), "w") as f:
            json.dump(cases, f)
        path = os.path.join(d.name, "test_fake")
        with open(path, "w") as f:
            f.write("#!" + sys.executable + "\n" + FAKE)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path

    def call(self, f, *args):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc = f(*args)
        return rc, out.getvalue()

    def test_batches(self):
        table = [
            # what, cases, exit status, lines the output must hold
            ("all pass", {"S.A": "pass", "S.B": "skip"}, 0, ["1 cases passed in the batch, 1 skipped: S.B"]),
            ("a failure that passes alone",
             {"S.A": "pass", "S.B": "after S.A", "S.C": "pass"}, 1,
             ["  S.B: failed", "S.B passes alone: it depends on what ran before it",
              "to repeat it: "]),
            ("a failure that fails alone", {"S.A": "fail", "S.B": "pass"}, 1,
             ["  S.A: failed", "S.A fails alone too"]),
            ("a parameterised case", {"P.C/0": "fail"}, 1, ["  P.C/0: failed"]),
            ("a crash: the rest still run and report",
             {"S.A": "pass", "S.B": "crash", "S.C": "fail", "S.D": "pass"}, 1,
             ["  S.B: crashed (the process exited with 134)", "  S.C: failed",
              "2 cases the batch did not reach, run in a fresh process:"]),
            ("a crash as the last case", {"S.A": "pass", "S.B": "crash"}, 1,
             ["  S.B: crashed"]),
            ("a failure at exit after every case passed", {"S.A": "pass", "": "exit 23"}, 1,
             ["the process exited with 23 after its cases ended"]),
        ]
        for what, cases, status, lines in table:
            with self.subTest(what):
                program = self.program(cases)
                names = [n for n in cases if n]
                rc, out = self.call(batch.run, program, names)
                self.assertEqual(rc, status, out)
                for line in lines:
                    self.assertIn(line, out)
                if status:
                    self.assertIn("FAILED in the batch:", out)

    def test_a_case_that_hangs_is_stopped_and_the_rest_run(self):
        program = self.program({"S.A": "hang", "S.B": "pass"})
        old = batch.CASE_TIMEOUT
        batch.CASE_TIMEOUT = 5  # a loaded machine starts the stand-in slowly
        try:
            rc, out = self.call(batch.run, program, ["S.A", "S.B"])
        finally:
            batch.CASE_TIMEOUT = old
        self.assertEqual(rc, 1, out)
        self.assertIn("  S.A: ran longer than 5 s and was stopped", out)
        self.assertIn("1 cases the batch did not reach, run in a fresh process:", out)
        self.assertIn("[       OK ] S.B", out)
        self.assertNotIn("  S.B:", out)

    def test_shuffled_run_uses_the_given_seed_and_reports_order_faults(self):
        program = self.program({"S.A": "after S.B", "S.B": "pass"})
        os.environ["QMR_TEST_SEED"] = "4711"
        try:
            rc, out = self.call(batch.shuffle, program)
        finally:
            del os.environ["QMR_TEST_SEED"]
        self.assertEqual(rc, 1, out)
        self.assertIn("FAILED in the shuffled run (seed 4711):", out)
        self.assertIn("  S.A: failed", out)
        self.assertIn("--gtest_shuffle --gtest_random_seed=4711", out)
        # In the order of the batches it passes.
        rc, out = self.call(batch.run, program, ["S.A", "S.B"])
        self.assertEqual(rc, 0, out)

    def test_listing_writes_batches_and_one_shuffled_entry(self):
        program = self.program({"S.A": "pass", "S.B": "pass", "T.C": "pass"})
        out_file = os.path.join(os.path.dirname(program), "list.cmake")
        batch.write_list(program, out_file, "test_fake", "2", "3600", "/tmp")
        with open(out_file) as f:
            text = f.read()
        self.assertIn("[==[test_fake 1/2 (S.A .. S.B)]==]", text)
        self.assertIn("[==[test_fake 2/2 (T.C)]==]", text)
        self.assertIn("[==[test_fake shuffled (3 cases in one process)]==]", text)
        self.assertIn("LABELS shuffled COST 3", text)


if __name__ == "__main__":
    unittest.main()
