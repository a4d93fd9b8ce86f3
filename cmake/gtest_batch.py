#!/usr/bin/env python3
"""Runs a test program's cases in batches, one process per batch.

Starting a sanitized test program costs far more than most of its cases, so
CTest gets one entry per batch of cases rather than one per case. The promise
of a fresh process per case is kept where it matters: every case that does not
pass inside its batch (it failed, crashed, or ran after a crash), and every
case of a batch whose process failed after its cases passed (a leak found at
exit), runs again alone, and the batch passes only if each of them passes
alone.

  gtest_batch.py list PROGRAM OUT.cmake PREFIX SIZE TIMEOUT WORKDIR
      writes the CTest entries of PROGRAM's cases, SIZE cases an entry
  gtest_batch.py run PROGRAM CASE...
      runs the cases as one batch, then the ones that need it alone
"""
import os
import re
import subprocess
import sys
import threading
import time

PASSED = re.compile(r"\[       OK \] (\S+) \(\d+ ms\)")
SKIPPED = re.compile(r"\[  SKIPPED \] (\S+) \(\d+ ms\)")
RUNNING = re.compile(r"\[ RUN      \] (\S+)")


def list_cases(program):
    out = subprocess.run([program, "--gtest_list_tests"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, check=True).stdout.decode(errors="replace")
    cases, suite = [], None
    for line in out.splitlines():
        name = line.split("#", 1)[0].rstrip()
        if not name.strip():
            continue
        if not line.startswith(" "):
            suite = name
        elif suite:
            case = name.strip()
            if not suite.startswith("DISABLED_") and not case.startswith("DISABLED_"):
                cases.append(suite + case)
    return cases


def bracket(s):
    return "[==[" + s + "]==]"


def write_list(program, out_file, prefix, size, timeout, workdir):
    cases = list_cases(program)
    size = max(1, int(size))
    batches = [cases[i:i + size] for i in range(0, len(cases), size)]
    lines = []
    for n, batch in enumerate(batches, 1):
        first, last = batch[0], batch[-1]
        name = f"{prefix} {n}/{len(batches)} ({first}" + (f" .. {last})" if last != first else ")")
        cmd = " ".join(bracket(a) for a in [sys.executable, os.path.abspath(__file__), "run", program] + batch)
        lines.append(f"add_test({bracket(name)} {cmd})")
        lines.append(f"set_tests_properties({bracket(name)} PROPERTIES TIMEOUT {timeout} "
                     f"WORKING_DIRECTORY {bracket(workdir)})")
    if not batches:
        lines.append(f"add_test({bracket(prefix + ' (no cases)')} {bracket(program)} --gtest_list_tests)")
    with open(out_file, "w") as f:
        f.write("\n".join(lines) + "\n")


# As CTest allowed each case when it ran alone.
CASE_TIMEOUT = 300


def run_cases(program, cases):
    """Runs the cases in one process; gives up on a case that runs too long.
    Returns (exit status or None after a time-out, output, the case that hung)."""
    p = subprocess.Popen([program, "--gtest_filter=" + ":".join(cases)], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    lines, state = [], {"case": None, "since": time.monotonic()}

    def read():
        for raw in p.stdout:
            line = raw.decode(errors="replace")
            lines.append(line)
            m = RUNNING.search(line)
            if m:
                state["case"], state["since"] = m.group(1), time.monotonic()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    hung = None
    while True:
        try:
            p.wait(timeout=0.5)
            break
        except subprocess.TimeoutExpired:
            if time.monotonic() - state["since"] > CASE_TIMEOUT:
                hung = state["case"] or "(start-up)"
                p.kill()
                p.wait()
                break
    reader.join(10)
    return (None if hung else p.returncode), "".join(lines), hung


def run(program, cases):
    rc, out, hung = run_cases(program, cases)
    passed = set(PASSED.findall(out))
    skipped = set(SKIPPED.findall(out))
    done = passed | skipped
    if rc == 0 and all(c in done for c in cases):
        print(f"{len(passed)} cases passed in one process" +
              (f", {len(skipped)} skipped: {' '.join(sorted(skipped))}" if skipped else ""))
        return 0
    failed = []
    if hung:
        failed.append(hung)
        print(f"==== {hung} ran longer than {CASE_TIMEOUT} s: timed out")
    # Whom a failure at exit belongs to cannot be told: then every case runs alone.
    again = [c for c in cases if c not in done and c != hung] or ([] if hung else list(cases))
    print(f"the batch {'was stopped' if hung else f'exited with {rc}'}; "
          f"{len(again)} of {len(cases)} cases run again alone")
    for case in again:
        rc1, alone, hung1 = run_cases(program, [case])
        if rc1 != 0:
            failed.append(case)
            print(f"==== {case} failed alone ({'timed out' if hung1 else f'exit {rc1}'}):\n{alone}")
    if failed:
        print(f"==== the batch's own output:\n{out}")
        print(f"FAILED: {' '.join(failed)}")
        return 1
    print(f"every case passed; alone: {' '.join(again)}")
    return 0


def main(argv):
    if len(argv) == 8 and argv[1] == "list":
        write_list(*argv[2:])
        return 0
    if len(argv) >= 4 and argv[1] == "run":
        return run(argv[2], argv[3:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
