#!/usr/bin/python3
"""The mido peer of the listing benchmark: gathers for every file what
`karvel -track -json` tells (format, division, tracks; per track its name,
channels with their first program, counts of events, notes and
system-exclusive messages, its end in ticks and milliseconds, lyrics and
texts) and writes one JSON line per file.  Usage: list_mido.py OUT FILE..."""
import json
import sys

import mido

TEXTS = ('text', 'copyright', 'instrument_name', 'marker', 'cue_marker')


def milliseconds(end, tempos, division):
    total, last, tempo = 0, 0, 500000
    for tick, value in tempos:
        if tick > end:
            break
        total += (tick - last) * tempo
        last, tempo = tick, value
    total += (end - last) * tempo
    return total // (division * 1000)


def scan(track):
    facts = {'name': '', 'programs': {}, 'events': len(track), 'notes': 0, 'sysex': 0,
             'has_lyrics': False, 'has_text': False}
    tick, tempos = 0, []
    for msg in track:
        tick += msg.time
        if msg.type == 'note_on' and msg.velocity > 0:
            facts['notes'] += 1
        elif msg.type == 'sysex':
            facts['sysex'] += 1
        elif msg.type == 'set_tempo':
            tempos.append((tick, msg.tempo))
        elif msg.type == 'track_name' and not facts['name']:
            facts['name'] = msg.name
        elif msg.type == 'lyrics':
            facts['has_lyrics'] = True
        elif msg.type in TEXTS:
            facts['has_text'] = True
        if hasattr(msg, 'channel'):
            programs = facts['programs']
            if msg.type == 'program_change':
                programs.setdefault(msg.channel, msg.program)
            else:
                programs.setdefault(msg.channel, None)
    facts['end_ticks'] = tick
    return facts, tempos


def describe(path):
    midi = mido.MidiFile(path)
    division = midi.ticks_per_beat
    scans = [scan(track) for track in midi.tracks]
    everyone = sorted((change for _, tempos in scans for change in tempos), key=lambda c: c[0])
    tracks = []
    for number, (facts, tempos) in enumerate(scans, 1):
        programs = facts.pop('programs')
        channels = sorted(programs)
        facts['channel'] = (None if not channels else channels[0] + 1 if len(channels) == 1
                            else 'multi')
        facts['channels'] = [{'channel': c + 1, 'program': programs[c]} for c in channels]
        timing = everyone if midi.type == 1 else tempos
        facts['end_ms'] = milliseconds(facts['end_ticks'], timing, division)
        facts['number'] = number
        tracks.append(facts)
    return {'file': path, 'format': midi.type, 'division': {'ticks_per_quarter': division},
            'track_count': len(midi.tracks), 'tracks': tracks}


def main():
    with open(sys.argv[1], 'w') as out:
        for path in sys.argv[2:]:
            try:
                line = describe(path)
            except Exception as exc:  # mido raises many kinds on a bad file
                line = {'file': path, 'error': str(exc)}
            out.write(json.dumps(line) + '\n')


if __name__ == '__main__':
    main()
