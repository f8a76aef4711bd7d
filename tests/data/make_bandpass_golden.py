#!/usr/bin/python3
"""Writes bandpass_golden.txt: scipy's Butterworth band-pass responses for the filter tests.

Run with a Python that has numpy and scipy (Debian: python3-scipy):
    /usr/bin/python3 tests/data/make_bandpass_golden.py

Input: N samples from splitmix64 (the test re-creates them exactly), mapped to
u - 0.5 with u = (bits >> 11) * 2**-53. For each band the file holds the output of
sosfilt(butter(5, [f1, f2], btype='band', fs=FS, output='sos'), input) at every
STEP-th sample, each written with 17 significant digits.
"""
import os

import numpy as np
import scipy
from scipy import signal

FS = 44100
N = 16384
STEP = 16
SEED = 20261215
BANDS = [
    (10.0, 20.0),
    (10.0, 20000.0),
    (20.0, 22000.0),
    (100.0, 200.0),
    (440.0, 8000.0),
    (1000.0, 1100.0),
    (4000.0, 4010.0),
    (12000.0, 12010.0),
    (19990.0, 20000.0),
]
MASK = (1 << 64) - 1


def splitmix64(seed, count):
    out = []
    state = seed
    for _ in range(count):
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        out.append(z ^ (z >> 31))
    return out


def main():
    bits = splitmix64(SEED, N)
    x = np.array([(b >> 11) * 2.0**-53 - 0.5 for b in bits])
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bandpass_golden.txt")
    with open(path, "w") as f:
        f.write(f"# made by make_bandpass_golden.py with scipy {scipy.__version__}\n")
        f.write(f"fs {FS} n {N} step {STEP} seed {SEED}\n")
        for f1, f2 in BANDS:
            sos = signal.butter(5, [f1, f2], btype="band", fs=FS, output="sos")
            y = signal.sosfilt(sos, x)
            f.write(f"band {f1!r} {f2!r}\n")
            f.write(" ".join(f"{v:.17g}" for v in y[::STEP]) + "\n")


if __name__ == "__main__":
    main()
