#!/usr/bin/env python3
"""Checks the files of gengedcom.py as a GEDCOM reader takes them: lines of
at most 255 characters, continued texts cut where no reader loses a blank,
every pointer to a record of the file, the same file for the same seed.

Usage: gengedcom_test.py [PYTHON]"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = sys.argv[1] if len(sys.argv) > 1 else sys.executable
LINE = re.compile(r"^(\d+) (?:(@[^@]+@) )?([A-Z_]+)(?: (.*))?$")


def generate(folder, count, seed, name="f.ged"):
    path = os.path.join(folder, name)
    subprocess.run([PYTHON, os.path.join(HERE, "gengedcom.py"), str(count), path, str(seed)],
                   check=True, stdout=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


class GeneratedFile(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def check(self, data):
        lines = data.decode("utf-8").split("\n")
        self.assertEqual(lines[-1], "")
        lines = lines[:-1]
        self.assertEqual(lines[0], "0 HEAD")
        self.assertIn("1 CHAR UTF-8", lines)
        self.assertEqual(lines[-1], "0 TRLR")
        records, pointers, level = set(), set(), 0
        for line in lines:
            self.assertLessEqual(len(line), 255, line)
            match = LINE.match(line)
            self.assertIsNotNone(match, line)
            number, xref, tag, value = int(match[1]), match[2], match[3], match[4] or ""
            self.assertLessEqual(number, level + 1, line)
            level = number
            if xref:
                records.add(xref)
            if re.fullmatch(r"@[^@#]+@", value):
                pointers.add(value)
            if tag == "CONC":
                self.assertFalse(value.startswith(" ") or value.endswith(" "), line)
        self.assertEqual(pointers - records, set())

    def test_files_of_several_sizes(self):
        for count, seed in ((1, 1), (2, 3), (50, 7), (3000, 7), (3000, 11)):
            with self.subTest(count=count, seed=seed):
                self.check(generate(self.folder.name, count, seed))

    def test_a_seed_gives_the_same_file(self):
        first = generate(self.folder.name, 800, 5, "a.ged")
        self.assertEqual(first, generate(self.folder.name, 800, 5, "b.ged"))
        self.assertNotEqual(first, generate(self.folder.name, 800, 6, "c.ged"))

    def test_no_persons_is_refused(self):
        done = subprocess.run([PYTHON, os.path.join(HERE, "gengedcom.py"), "0",
                               os.path.join(self.folder.name, "z.ged")], capture_output=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"N must be at least 1", done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
