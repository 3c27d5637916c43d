"""The rules by which bench/compare_binaries.py holds two builds' outputs to the stated tolerance, and
its --perturb run: a tolerance checker that passes what it should refuse would let a change of
results through unseen.

    test_compare_binaries.py MAGMARIN_BINARY
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "bench")
sys.path.insert(0, BENCH)
import compare_binaries as cb  # noqa: E402

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "magmarin"


class Rules(unittest.TestCase):
    def test_numbers_in_text(self):
        cases = [  # old, new, held
            (b"T = 1200.12 C", b"T = 1200.13 C", True),  # one unit of the last digit
            (b"T = 1200.12 C", b"T = 1200.14 C", False),
            (b"v=142403383.8 poise", b"v=142403384.0 poise", True),  # a millionth of its size
            (b"v=142403383.8 poise", b"v=142404383.8 poise", False),
            (b"P: -9.33629686050034 kbar", b"P: -9.33629686050038 kbar", True),
            (b"Olivine on the liquidus", b"Plagioclase on the liquidus", False),  # words must match
        ]
        for old, new, held in cases:
            with self.subTest(old=old, new=new):
                self.assertEqual(not cb.compare_text(old, new)[1], held)

    def test_csv_columns_and_note_cells(self):
        head = "Sample,T_C,SiO2_melt_wt_pct,Olv_Fo_pct,Note\n"
        old = head + "S1,1200.000,50.00000,88.0000,P: -9.33629686050034 kbar is a negative pressure\n"
        cases = [  # new row, held
            ("S1,1200.009,50.00009,88.0009,P: -9.33629686050038 kbar is a negative pressure", True),
            ("S1,1200.011,50.00000,88.0000,P: -9.33629686050034 kbar is a negative pressure", False),
            ("S1,1200.000,50.00011,88.0000,P: -9.33629686050034 kbar is a negative pressure", False),
            ("S1,1200.000,50.00000,88.0011,P: -9.33629686050034 kbar is a negative pressure", False),
            ("S1,1200.000,50.00000,88.0000,P: -9.33629686050034 kbar is below zero", False),
        ]
        for row, held in cases:
            with self.subTest(row=row):
                self.assertEqual(not cb.compare_csv(old.encode(), (head + row + "\n").encode())[1], held)


class Perturb(unittest.TestCase):
    def run_compare(self, *extra):
        with tempfile.TemporaryDirectory() as work:
            return subprocess.run([sys.executable, os.path.join(BENCH, "compare_binaries.py"), BINARY, BINARY,
                                   "--melts", "16", "--work", work, "--only", "rev_ol", *extra],
                                  capture_output=True, text=True)

    def test_a_perturbed_input_is_told_apart_and_held_to_the_tolerance(self):
        same = self.run_compare()
        self.assertEqual(same.returncode, 0, same.stdout + same.stderr)
        self.assertIn("SAME", same.stdout)
        # The run's record names the perturbed file as the given one: only the numbers differ.
        moved = self.run_compare("--perturb", "1e-10", "--tolerance")
        self.assertEqual(moved.returncode, 0, moved.stdout + moved.stderr)
        self.assertIn("WITHIN TOLERANCE", moved.stdout)
        far = self.run_compare("--perturb", "1e-3", "--tolerance")
        self.assertNotEqual(far.returncode, 0, far.stdout)
        self.assertIn("BEYOND TOLERANCE", far.stdout)


if __name__ == "__main__":
    unittest.main()
