#!/usr/bin/env python3
"""Writes the corpus seeds of the fuzz targets (run from anywhere)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SERIAL = [10, 10, 10, 0, 2, 0, 0, 0.01, 0, 1]  # the first factory preset, as saved


def record(values=SERIAL, bypass=0):
    return struct.pack('<10di', *values, bypass)


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# fuzz_state: an option byte, then the record.
write('state', 'whole', b'\x00' + record())
write('state', 'bypassed_byte_by_byte', b'\x01' + record(bypass=1))
write('state', 'controller_truncated', b'\x20' + record()[:40])
write('state', 'nan_and_huge', b'\x03' + record([10, 10, 10, float('nan'), 1e300, -1e300, 0, 0.01,
                                                  float('inf'), 1]))
write('state', 'failing_stream', b'\x08' + record())


# fuzz_host_calls: operations (see fuzz_host_calls.cpp for the encoding).
def setup(wide, block, rate_choice):
    return bytes([2, 2 if wide else 0]) + struct.pack('<H', block) + bytes([rate_choice])


MONO = struct.pack('<Q', 1 << 19)
arrange = bytes([7, 0x05]) + MONO + MONO
activate = bytes([3, 1, 4, 1])
suspend = bytes([4, 0, 3, 0])


def process(frames, wide, changes=()):
    out = bytes([5]) + struct.pack('<H', frames) + bytes([(1 if wide else 0) | (len(changes) << 5)])
    for param, offset, value in changes:
        out += bytes([param]) + struct.pack('<H', offset) + bytes([value])
    return out


write('host_calls', 'lifecycle64',
      setup(True, 512, 1) + arrange + activate + process(512, True, [(3, 0, 100), (11, 10, 255)])
      + process(100, True) + suspend + bytes([1]))
write('host_calls', 'lifecycle32_state',
      setup(False, 256, 0) + activate + bytes([9, 0, 88]) + record(bypass=1)
      + process(256, False, [(10, 0, 200)]) + bytes([10, 0]) + process(0, False))
write('host_calls', 'resetup_odd_rates',
      setup(True, 64, 5) + activate + process(64, True) + suspend + setup(True, 8192, 6) + activate
      + process(8192, True) + suspend + setup(False, 1, 7) + activate + process(3, False))
write('host_calls', 'process_before_setup', process(128, False) + bytes([0]) + process(64, True)
      + bytes([11, 3]) + struct.pack('<d', 0.25) + bytes([13, 0, 0]))
