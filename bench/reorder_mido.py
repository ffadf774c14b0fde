#!/usr/bin/python3
"""The mido peer of the benchmark: loads a MIDI file, orders its tracks by
channel as karvel -channel does (track 1 stays, tracks without a single
channel keep their place) and saves it.  Usage: reorder_mido.py SRC DST"""
import sys

import mido


def channel(track):
    found = {msg.channel for msg in track if hasattr(msg, 'channel')}
    if not found:
        return -1
    return found.pop() if len(found) == 1 else -2


def main():
    midi = mido.MidiFile(sys.argv[1])
    tracks = midi.tracks
    chans = [channel(t) for t in tracks]
    order = list(range(len(tracks)))
    for i in range(1, len(order)):
        if chans[order[i]] < 0:
            continue
        best = min((j for j in range(i, len(order)) if chans[order[j]] >= 0),
                   key=lambda j: (chans[order[j]], j))
        order.insert(i, order.pop(best))
    midi.tracks = [tracks[i] for i in order]
    midi.save(sys.argv[2])


if __name__ == '__main__':
    main()
