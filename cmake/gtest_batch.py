#!/usr/bin/env python3
"""Runs a test program's cases in batches, one process per batch, and each
program once more whole, in shuffled order.

Starting a sanitized test program costs far more than most of its cases, so
CTest gets one entry per batch of cases rather than one per case. Every case
must pass in whatever process it runs in, after whatever ran before it: a case
that fails, crashes or runs too long in its batch fails the entry, and so does
a batch whose process fails at exit (a leak, a fault in a destructor) after
its cases passed. The batch's own output shows what went wrong. Cases the
batch never reached (after a crash or a time-out) run in a fresh process to be
reported too, and each failed case runs once more alone to tell whether it
depends on what ran before it; neither turns a failure into a pass.

Each program also gets an entry that runs all its cases in one process with
--gtest_shuffle, so that a case leaning on state an earlier case left behind
shows up in any order. The seed is QMR_TEST_SEED when set (the test command
sets one and prints it), else a new one; the entry prints it and the command
that repeats the run.

  gtest_batch.py list PROGRAM OUT.cmake PREFIX SIZE TIMEOUT WORKDIR
      writes the CTest entries of PROGRAM's cases, SIZE cases an entry, and
      its shuffled entry
  gtest_batch.py run PROGRAM CASE...
      runs the cases as one batch
  gtest_batch.py shuffle PROGRAM
      runs all of PROGRAM's cases in one process in shuffled order
"""
import os
import random
import re
import shlex
import subprocess
import sys
import threading
import time

PASSED = re.compile(r"^\[       OK \] (\S+) \(\d+ ms\)", re.M)
SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)", re.M)
# A parameterised case's line names its parameter after a comma.
FAILED = re.compile(r"^\[  FAILED  \] ([^\s,]+)(?:, where .*)? \(\d+ ms\)", re.M)
RUNNING = re.compile(r"^\[ RUN      \] (\S+)", re.M)

# Labels of the shuffled entries: `ctest -LE shuffled` leaves them out.
SHUFFLED_LABEL = "shuffled"
# gtest takes seeds from 1 to 99999 (0 would pick one from the clock).
MAX_SEED = 99999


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


def command(*args):
    return " ".join(bracket(a) for a in [sys.executable, os.path.abspath(__file__)] + list(args))


def write_list(program, out_file, prefix, size, timeout, workdir):
    cases = list_cases(program)
    size = max(1, int(size))
    batches = [cases[i:i + size] for i in range(0, len(cases), size)]
    lines = []
    for n, batch in enumerate(batches, 1):
        first, last = batch[0], batch[-1]
        name = f"{prefix} {n}/{len(batches)} ({first}" + (f" .. {last})" if last != first else ")")
        lines.append(f"add_test({bracket(name)} {command('run', program, *batch)})")
        lines.append(f"set_tests_properties({bracket(name)} PROPERTIES TIMEOUT {timeout} "
                     f"WORKING_DIRECTORY {bracket(workdir)})")
    if cases:
        # Started before the batches where CTest knows no run times yet: a
        # whole program is the longest entry it has, and the largest first
        # leaves the least waiting at the end.
        name = f"{prefix} shuffled ({len(cases)} cases in one process)"
        lines.append(f"add_test({bracket(name)} {command('shuffle', program)})")
        lines.append(f"set_tests_properties({bracket(name)} PROPERTIES TIMEOUT {timeout} "
                     f"WORKING_DIRECTORY {bracket(workdir)} LABELS {SHUFFLED_LABEL} "
                     f"COST {len(cases)})")
    else:
        lines.append(f"add_test({bracket(prefix + ' (no cases)')} {bracket(program)} --gtest_list_tests)")
    with open(out_file, "w") as f:
        f.write("\n".join(lines) + "\n")


# As CTest allowed each case when it ran alone.
CASE_TIMEOUT = 300


def run_cases(program, args):
    """Runs the program with `args`; gives up on a case that runs too long.
    Returns (exit status or None after a time-out, output, the case that hung)."""
    p = subprocess.Popen([program] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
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
    p.stdout.close()
    return (None if hung else p.returncode), "".join(lines), hung


def filter_args(cases):
    return ["--gtest_filter=" + ":".join(cases)]


def problems_of(rc, out, hung):
    """What went wrong in one process's run: [(case or None, what)], and the
    cases that ended (passed, skipped or failed)."""
    passed, skipped = set(PASSED.findall(out)), set(SKIPPED.findall(out))
    failed = FAILED.findall(out)
    problems = [(case, "failed") for case in dict.fromkeys(failed)]
    ended = passed | skipped | set(failed)
    started = RUNNING.findall(out)
    if hung:
        problems.append((hung, f"ran longer than {CASE_TIMEOUT} s and was stopped"))
    elif rc != 0:
        unfinished = [c for c in started if c not in ended]
        if unfinished:
            problems.append((unfinished[-1], f"crashed (the process exited with {rc})"))
        elif not problems:
            problems.append((None, f"the process exited with {rc} after its cases ended: "
                                   "a leak or a fault at exit (see its output)"))
    return problems, ended | ({hung} if hung else set()) | set(started)


def report(program, rc, out, hung, cases, what, again):
    """Prints what went wrong in the run of `cases` (`what` names the run;
    `again` repeats it) and returns the exit status of the entry."""
    problems, reached = problems_of(rc, out, hung)
    unreached = [c for c in cases if c not in reached]
    if not problems and not unreached:
        passed, skipped = set(PASSED.findall(out)), set(SKIPPED.findall(out))
        print(f"{len(passed)} cases passed in {what}" +
              (f", {len(skipped)} skipped: {' '.join(sorted(skipped))}" if skipped else ""))
        return 0
    print(f"==== the output of {what}:\n{out}")
    # Cases after a crash or a time-out were never run: a fresh process tells
    # whether they pass, so one fault does not hide others behind it.
    if unreached and rc == 0 and not hung:
        problems.append((None, f"{len(unreached)} cases never ran: {' '.join(unreached)}"))
        unreached = []
    while unreached:
        print(f"==== {len(unreached)} cases {what} did not reach, run in a fresh process:")
        rc, out2, hung = run_cases(program, filter_args(unreached))
        more, reached = problems_of(rc, out2, hung)
        print(out2)
        problems += more
        left = [c for c in unreached if c not in reached]
        if len(left) == len(unreached):
            problems.append((None, f"{len(left)} cases never started: {' '.join(left)}"))
            break
        unreached = left
    # Whether a failed case passes alone says if it depends on what ran
    # before it: a hint where to look, never a pass.
    for case, why in problems:
        if case is None or why.startswith("ran longer"):
            continue
        rc1, alone, hung1 = run_cases(program, filter_args([case]))
        verdict = "passes alone: it depends on what ran before it" if rc1 == 0 else \
            ("hangs alone too" if hung1 else f"fails alone too (exit {rc1}):\n{alone}")
        print(f"==== {case} {verdict}")
    print(f"FAILED in {what}:")
    for case, why in problems:
        print(f"  {case}: {why}" if case else f"  {why}")
    print(f"to repeat it: {again}")
    return 1


def run(program, cases):
    rc, out, hung = run_cases(program, filter_args(cases))
    again = shlex.join([program] + filter_args(cases))
    return report(program, rc, out, hung, cases, "the batch", again)


def shuffle(program):
    seed = os.environ.get("QMR_TEST_SEED", "")
    if not (seed.isdigit() and 1 <= int(seed) <= MAX_SEED):
        seed = str(random.randint(1, MAX_SEED))
    args = ["--gtest_shuffle", "--gtest_random_seed=" + seed]
    print(f"seed {seed}")
    rc, out, hung = run_cases(program, args)
    return report(program, rc, out, hung, list_cases(program), f"the shuffled run (seed {seed})",
                  shlex.join([program] + args))


def main(argv):
    if len(argv) == 8 and argv[1] == "list":
        write_list(*argv[2:])
        return 0
    if len(argv) >= 4 and argv[1] == "run":
        return run(argv[2], argv[3:])
    if len(argv) == 3 and argv[1] == "shuffle":
        return shuffle(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
