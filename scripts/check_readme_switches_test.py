#!/usr/bin/env python3
"""Tests of check_readme_switches.py on small trees made here."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_readme_switches.py")

SOURCE = r'''
// getenv("QMR_IN_LINE_COMMENT")
/* getenv("QMR_IN_BLOCK_COMMENT") */
constexpr long kPause = 1'000; const char* n = std::getenv("QMR_AFTER_NUMBER");  // a digit separator
const char kQuote = '"';
const char* a = std::getenv("QMR_CARD");
const char* b = R"x(")x" "QMR_RAW";
const std::string c = Upper("QMR_MOD_" + folder);
bool d = StartsWith(entry, "QMR_");
const char* e = "QMR_VOLUME=";
'''


def run(source, readme):
    with tempfile.TemporaryDirectory() as top:
        os.makedirs(os.path.join(top, "src", "x"))
        with open(os.path.join(top, "src", "x", "a.cpp"), "w", encoding="utf-8") as f:
            f.write(source)
        with open(os.path.join(top, "README.md"), "w", encoding="utf-8") as f:
            f.write(readme)
        r = subprocess.run([sys.executable, CHECKER, top], capture_output=True, text=True)
        return r.returncode, r.stdout


class CheckReadmeSwitchesTest(unittest.TestCase):
    def test_cases(self):
        full = "`QMR_CARD`, `QMR_RAW`, `QMR_AFTER_NUMBER`, `QMR_VOLUME`, `QMR_MOD_<NAME>`, `QMR_MOD_LIGHTING_SHADOWS`; -DQMR_TESTS=OFF"
        cases = [
            # (what, README, exit status, words the report must hold)
            ("every switch named", full, 0, []),
            ("a name left out", full.replace("`QMR_RAW`, ", ""), 1, ["does not name QMR_RAW"]),
            ("a prefix only as an example", full.replace("`QMR_MOD_<NAME>`, ", ""), 1,
             ["does not name QMR_MOD_<...>"]),
            ("a longer name does not stand for a shorter", full.replace("`QMR_CARD`", "`QMR_CARD_X`"), 1,
             ["does not name QMR_CARD ", "names QMR_CARD_X, which"]),
            ("a name the code does not read", full + " `QMR_GONE`", 1, ["names QMR_GONE, which"]),
        ]
        for what, readme, status, words in cases:
            with self.subTest(what):
                rc, out = run(SOURCE, readme)
                self.assertEqual(rc, status, out)
                for w in words:
                    self.assertIn(w, out)
                self.assertNotIn("COMMENT", out)

    def test_no_switch_found_fails(self):
        rc, out = run("int main() { return 0; }\n", "nothing\n")
        self.assertEqual(rc, 1, out)
        self.assertIn("the scan is broken", out)


if __name__ == "__main__":
    unittest.main()
