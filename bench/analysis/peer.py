#!/usr/bin/python3
"""peer.py FOLDER SECONDS: the peer of analysis_bench, a numpy/scipy
cross-correlation of the same files: both signals mixed to mono, correlated
by FFT at every lag from 0 at which half a second of the sound lies in the
capture, each lag's dot product normalised by the energies of the overlap,
the best lag taken. Prints what
analysis_bench prints: seconds frames seconds_taken bytes_per_frame found
latency_ms (bytes beyond the capture's own 16-bit samples, as there)."""
import sys
import time

import numpy as np
from scipy import signal
from scipy.io import wavfile


def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1]) * 1024
    return -1


folder, seconds = sys.argv[1], sys.argv[2]
rate, reference = wavfile.read(f"{folder}/reference.wav")
_, capture = wavfile.read(f"{folder}/capture-{seconds}.wav")

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status_bytes("VmRSS:")
start = time.monotonic()
ref = reference.astype(np.float32).mean(axis=1) / 32768
cap = capture.astype(np.float32).mean(axis=1) / 32768
# Lags from 0 on, as long as half a second of the sound lies in the capture.
dots = signal.correlate(cap, ref, mode="full", method="fft")[len(ref) - 1:]
lags = np.arange(max(len(cap) - rate // 2 + 1, 1))
overlap = np.minimum(len(ref), len(cap) - lags)
cap_energy = np.concatenate(([0.0], np.cumsum(cap.astype(np.float64) ** 2)))
ref_energy = np.concatenate(([0.0], np.cumsum(ref.astype(np.float64) ** 2)))
window = cap_energy[lags + overlap] - cap_energy[lags]
scores = np.abs(dots[: len(lags)]) / np.sqrt(np.maximum(window * ref_energy[overlap], 1e-30))
lag = int(np.argmax(scores))
took = time.monotonic() - start
peak = status_bytes("VmHWM:")
print(f"{seconds} {len(cap)} {took:.4f} {(peak - before) / len(cap):.1f} {int(scores[lag] > 0.5)} {lag * 1000 / rate:.2f}")
