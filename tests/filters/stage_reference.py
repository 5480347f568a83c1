#!/usr/bin/python3
# Reference outputs of three filter stages computed with numpy/scipy, for the
# filter program's cross-check test. Usage: stage_reference.py CASE_DIR...
# Each case folder holds input.bin (UINT16 little-endian samples),
# constants.bin (the 31-byte block) and lowpass.txt ("median scale" the run
# used); this writes ref_lowpass.bin, ref_highpass.bin and ref_average.bin.
import struct
import sys

import numpy as np
import scipy.signal as signal


def float24(b):
    # The upper three bytes of a single, low byte first.
    return np.float32(struct.unpack("<f", bytes([0, b[0], b[1], b[2]]))[0])


def signed8(b):
    return b - 256 if b > 127 else b


def low_pass(x, constants, median, scale):
    a = [signed8(b) for b in constants[12:17]]
    taps = np.array(a + a[3::-1], dtype=np.float64)  # a0..a4, a3..a0
    d = x - median
    padded = np.concatenate([np.full(8, d[0]), d]).astype(np.float64)
    acc = signal.lfilter(taps, [1.0], padded)[8:]
    acc = np.rint(acc).astype(np.int64)  # integer sums, exact in doubles
    quotient = np.sign(acc) * (np.abs(acc) // scale)  # division toward zero
    return np.clip(quotient + median, 0, 1023)


def high_pass(x, constants):
    b0, b1 = constants[27], constants[28]
    a = [float24(constants[18 + 3 * i:21 + 3 * i]) for i in range(3)]
    padded = np.concatenate([np.full(3, x[0]), x])
    r = np.convolve(padded, np.array([b0, -b1, b1, -b0], dtype=np.int64))[3:3 + len(x)]
    r = ((r + 32768) % 65536) - 32768
    y = signal.lfilter([1.0], [1.0, float(a[0]), float(a[1]), float(a[2])], r.astype(np.float64))
    t = np.trunc(np.clip(y, -32768, 32767))
    return np.where(t > 523, 1023, np.where(t < -500, 0, t + 500)).astype(np.int64)


def moving_average(x):
    n = len(x)
    h = x.copy()
    h[n - 4:] = x[n - 5]  # the last group reads the sample before it
    padded = np.concatenate([np.full(4, x[0]), x[0:4], h])  # the first group precedes itself
    sums = np.convolve(padded, np.ones(9, dtype=np.int64))[8:8 + n]
    return sums // 9


def main():
    for case in sys.argv[1:]:
        x = np.fromfile(case + "/input.bin", dtype="<u2").astype(np.int64)
        with open(case + "/constants.bin", "rb") as f:
            constants = f.read()
        with open(case + "/lowpass.txt") as f:
            median, scale = (int(v) for v in f.read().split())
        outputs = {
            "lowpass": low_pass(x, constants, median, scale),
            "highpass": high_pass(x, constants),
            "average": moving_average(moving_average(x)),
        }
        for name, values in outputs.items():
            values.astype("<u2").tofile(case + "/ref_" + name + ".bin")


if __name__ == "__main__":
    main()
