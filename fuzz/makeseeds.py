#!/usr/bin/python3
"""Writes the seed corpus for the fuzz targets into fuzz/corpus/: small
hand-made Standard MIDI Files, each one aimed at a part of the reader."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(*events, eot=True, length=None):
    body = b''.join(events)
    if eot:
        body += b'\x00\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(body) if length is None else length) + body


def smf(fmt, division, *tracks, ntracks=None):
    count = len(tracks) if ntracks is None else ntracks
    return b'MThd' + struct.pack('>IHHH', 6, fmt, count, division) + b''.join(tracks)


def ev(delta, *data):
    return varlen(delta) + bytes(data)


def meta(delta, kind, payload):
    return varlen(delta) + bytes([0xFF, kind]) + varlen(len(payload)) + payload


def sysex(delta, body, status=0xF0):
    return varlen(delta) + bytes([status]) + varlen(len(body)) + body


def notes(channel, count, start=60, running=True):
    out = b''
    for i in range(count):
        on = bytes([0x90 | channel]) if (i == 0 or not running) else b''
        out += varlen(10) + on + bytes([start + i % 12, 64])
        out += varlen(20) + bytes([start + i % 12, 0])
    return out


GM = bytes([0x7E, 0x7F, 0x09, 0x01, 0xF7])
GS = bytes([0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7])
GSEXIT = bytes([0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7])
XG = bytes([0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7])

conductor = track(
    meta(0, 0x00, b'\x00\x07'), meta(0, 0x01, b'text'), meta(0, 0x02, b'(c)'),
    meta(0, 0x03, b'Conductor'), meta(0, 0x04, b'instrument'), meta(0, 0x05, b'lyric'),
    meta(0, 0x06, b'marker'), meta(0, 0x07, b'cue'), meta(0, 0x0F, b'other text'),
    meta(0, 0x20, b'\x03'), meta(0, 0x21, b'\x01'), meta(0, 0x54, bytes([96, 0, 3, 0, 0])),
    meta(0, 0x58, bytes([3, 2, 24, 8])), meta(0, 0x59, bytes([0xFD, 1])),
    meta(0, 0x51, bytes([0x07, 0xA1, 0x20])), meta(0, 0x7F, b'\x00\x00\x41'),
    meta(480, 0x51, bytes([0x06, 0x1A, 0x80])), meta(0, 0x60, b'unknown meta'))

SEEDS = {
    'format0.mid': smf(0, 96, track(ev(0, 0xC0, 5), notes(0, 8), ev(0, 0xE0, 0, 0x40))),
    'format1.mid': smf(1, 480, conductor,
                       track(meta(0, 3, b'Strings'), ev(0, 0xC3, 48), ev(0, 0xB3, 7, 100),
                             ev(0, 0xB3, 101, 0), ev(0, 100, 0), ev(0, 6, 12),
                             ev(0, 0xB3, 10, 64, 0, 91, 40, 0, 93, 20, 0, 64, 127),
                             notes(3, 10), ev(5, 0xA3, 60, 30), ev(5, 0xD3, 70),
                             ev(5, 0xE3, 0x7F, 0x7F)),
                       track(meta(0, 1, b'comment only')),
                       track(ev(0, 0xC9, 0), notes(9, 6, start=36, running=False)),
                       track(notes(0, 3), notes(4, 3))),
    'format2.mid': smf(2, 240, *[track(meta(0, 0x51, bytes([0x07, 0xA1, 0x20])),
                                       notes(i, 4 + i)) for i in range(4)]),
    'sysex.mid': smf(1, 96, track(sysex(0, GM), sysex(0, GS), sysex(0, GSEXIT), sysex(10, XG),
                                  sysex(0, b'\x43\x12\x00', status=0xF0),
                                  sysex(5, b'\x01\x02\xF7', status=0xF7),
                                  sysex(5, bytes(i % 128 for i in range(2000)) + b'\xF7'),
                                  notes(1, 4))),
    'system.mid': smf(1, 96, track(ev(0, 0xF2, 0x10, 0x01), ev(0, 0xF3, 2), ev(0, 0xF6),
                                   ev(0, 0xF8), ev(0, 0xFA), ev(0, 0xFB), ev(0, 0xFC),
                                   ev(0, 0xFE), notes(2, 2))),
    'bigmeta.mid': smf(1, 96, track(meta(0, 1, b'x' * 1500), notes(5, 3)),
                       track(notes(6, 400))),
    'junkbefore.mid': b'RIFF\x00\x00\x00\x00RMIDdata' + smf(0, 96, track(notes(0, 2))),
    'noeot.mid': smf(1, 96, track(notes(0, 3)), track(notes(1, 3), eot=False)),
    'truncated.mid': smf(1, 96, track(notes(0, 3)), track(notes(1, 3), length=500))[:-6],
    'manytracks.mid': smf(1, 96, *[track(notes(i % 16, 2)) for i in range(20)]),
    # More tracks than can be sorted: merged all the same.
    'overlimit.mid': smf(1, 96, *[track(ev(0, 0x90 | (i % 16), 60, 64)) for i in range(160)]),
    'onetrack.mid': smf(1, 96, track(meta(0, 3, b'solo'), notes(7, 5))),
    'longpause.mid': smf(1, 96, track(notes(0, 2)), track(varlen(1 << 24) + bytes([0x91, 60, 64]),
                                                        notes(1, 2))),
    'zerolength.mid': smf(1, 96, track(notes(0, 2)), b'MTrk\x00\x00\x00\x00', track(notes(1, 2))),
    'smpte.mid': smf(1, 0xE728, track(notes(0, 3))),
    # For -split: channels that take turns, one used only by pitch bends
    # and one first seen behind the scan's first kilobyte.
    'multichannel.mid': smf(0, 96, track(meta(0, 3, b'Song'), ev(0, 0xC0, 1), ev(0, 0xC9, 0),
                                         notes(0, 3), notes(9, 3, start=36, running=False),
                                         sysex(0, GM), ev(4, 0xE5, 0, 0x50), notes(2, 2),
                                         meta(0, 1, b'y' * 1100), notes(11, 2),
                                         meta(0, 6, b'end'))),
    # For -flatten: events of several tracks at the same ticks.
    'ties.mid': smf(1, 96, track(meta(0, 0x51, bytes([0x07, 0xA1, 0x20])),
                                 meta(40, 0x51, bytes([0x06, 0x1A, 0x80]))),
                    track(notes(0, 4)), track(notes(1, 4)), track(notes(0, 2, start=48))),
}


def main():
    folder = os.path.join(HERE, 'corpus')
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
