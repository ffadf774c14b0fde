#!/usr/bin/python3
"""Interop suite: karvel against MIDI files written by programs it did not write.

Each fixture is a MIDI file made by csvmidi (from CSV text built below) or by
abc2midi (from the tunes in abc/). For each one karvel makes a plain copy, a
-channel copy, a -moveempty copy and an -order copy. Every copy must hold
every event of every source track, compared through midicsv's rendering, and
must load in mido. A format 0 fixture is also split (every event exactly
once, on a track of its channel, at its time), a format 1 fixture flattened
(the merged events of all its tracks in time order), and split then
flattened (every channel's events back in time); a format 2 fixture must be
refused both. The text listing's channel lines and the JSON listing's
channels, notes and exact timeline columns must agree with midicsv. Every
fixture is copied with -assign of a permutation of all channels and with
-drop (every other event unchanged at its time, every moved one on its new
channel, none of a dropped channel left), and the -preview of each of those
copies must list the copy. Usage:

    interop.py --karvel PATH --work DIR [--fixture NAME ...]
"""
import argparse
import os
import subprocess
import sys
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
NOCHANNEL, MULTICHANNEL = -1, -2


# --------------------------------------------------------------------------
# CSV fixtures. Each builder returns a list of tracks, each a list of
# (time, record) pairs; the header and the track framing are added later.
# --------------------------------------------------------------------------

def conductor(title):
    return [
        (0, 'Title_t, "%s"' % title),
        (0, 'Copyright_t, "(c) interop fixture"'),
        (0, 'Sequence_number, 7'),
        (0, 'SMPTE_offset, 96, 0, 3, 0, 0'),
        (0, 'Time_signature, 3, 2, 24, 8'),
        (0, 'Key_signature, -3, "minor"'),
        (0, 'Tempo, 600000'),
        (0, 'Sequencer_specific, 3, 0, 0, 65'),
        (480, 'Marker_t, "verse"'),
        (960, 'Tempo, 400000'),
        (960, 'Cue_point_t, "cue"'),
        (1440, 'Time_signature, 4, 2, 24, 8'),
        (1920, 'Marker_t, "end"'),
    ]


def notes(channel, start, count, step, first_note=60, offs='velocity0'):
    """Note pairs with the note-offs as note-on velocity 0, as a real
    note-off with velocity 64, or as a real note-off with velocity 0."""
    events = []
    t = start
    for i in range(count):
        note = first_note + (i * 5) % 24
        events.append((t, 'Note_on_c, %d, %d, %d' % (channel, note, 40 + i % 80)))
        if offs == 'velocity0':
            off = 'Note_on_c, %d, %d, 0' % (channel, note)
        elif offs == 'noteoff64':
            off = 'Note_off_c, %d, %d, 64' % (channel, note)
        else:
            off = 'Note_off_c, %d, %d, 0' % (channel, note)
        events.append((t + step // 2, off))
        t += step
    return events


def sysex(body):
    data = list(body) + [0xF7]
    return 'System_exclusive, %d, %s' % (len(data), ', '.join(str(b) for b in data))


def big_sysex(size):
    # Roland-style message whose body runs past one read window.
    body = [0x41, 0x10, 0x42, 0x12] + [(i * 7) % 128 for i in range(size)]
    return sysex(body)


def fixture_multitrack():
    tracks = [conductor('multitrack')]
    # Strings on channel 5: controllers, pitch bend, running status notes.
    t = [(0, 'Title_t, "Strings"'), (0, 'Program_c, 5, 48'),
         (0, 'Control_c, 5, 7, 100'), (0, 'Control_c, 5, 10, 32'),
         (0, 'Control_c, 5, 91, 40'), (0, 'Control_c, 5, 93, 20')]
    t += notes(5, 0, 60, 40)
    t += [(100, 'Pitch_bend_c, 5, 0'), (110, 'Pitch_bend_c, 5, 16383'),
          (120, 'Pitch_bend_c, 5, 8192'), (300, 'Control_c, 5, 64, 127'),
          (900, 'Control_c, 5, 64, 0'), (2400, 'Control_c, 5, 1, 64')]
    tracks.append(t)
    # A comment track: names and texts only.
    tracks.append([(0, 'Title_t, "Comments"'), (0, 'Text_t, "first comment"'),
                   (240, 'Lyric_t, "la"'), (480, 'Lyric_t, "li"'),
                   (720, 'Text_t, "second comment"'),
                   (720, 'Instrument_name_t, "none"')])
    # Piano on channel 2 with aftertouch and real note-offs.
    t = [(0, 'Title_t, "Piano"'), (0, 'Program_c, 2, 0')]
    t += notes(2, 10, 50, 48, first_note=48, offs='noteoff64')
    t += [(20, 'Poly_aftertouch_c, 2, 48, 90'), (30, 'Channel_aftertouch_c, 2, 70'),
          (40, 'Channel_aftertouch_c, 2, 71')]
    tracks.append(t)
    # Drums on channel 9, note-offs as note-off velocity 0.
    t = [(0, 'Title_t, "Drums"')]
    t += notes(9, 0, 80, 24, first_note=36, offs='noteoff0')
    tracks.append(t)
    # Channel 0, with a GM reset, a GS reset and a sysex of several KiB
    # after the first notes.
    t = [(0, 'Title_t, "Lead"'), (0, 'Program_c, 0, 80')]
    t += notes(0, 0, 30, 64, first_note=72)
    t += [(5, sysex([0x7E, 0x7F, 0x09, 0x01])),
          (6, sysex([0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41])),
          (500, big_sysex(5000)), (501, sysex([0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00]))]
    tracks.append(t)
    # An empty track.
    tracks.append([])
    # A track on two channels from its start.
    t = notes(3, 0, 20, 30) + notes(4, 5, 20, 30)
    tracks.append(t)
    # Channel 1, a port and a channel prefix ahead of its notes.
    t = [(0, 'MIDI_port, 1'), (0, 'Channel_prefix, 1'), (0, 'Program_c, 1, 24')]
    t += notes(1, 0, 40, 30, first_note=55)
    tracks.append(t)
    # Notes on channel 11 well past the first KiB, then a channel that only
    # bends and one that only presses: the track plays on three channels.
    t = notes(11, 0, 200, 10, first_note=50)
    t += [(2500, 'Pitch_bend_c, 12, 100'), (2600, 'Channel_aftertouch_c, 13, 5')]
    tracks.append(t)
    return 1, 96, tracks


def fixture_format0():
    t = conductor('format0')
    t += [(0, 'Program_c, 0, 1'), (0, 'Program_c, 1, 33'), (0, 'Program_c, 9, 0')]
    t += notes(0, 0, 100, 30) + notes(1, 15, 100, 30, offs='noteoff64')
    t += notes(9, 0, 100, 15, first_note=35, offs='noteoff0')
    t += [(50, sysex([0x7E, 0x7F, 0x09, 0x01])), (1000, big_sysex(3000))]
    t += [(i * 20, 'Pitch_bend_c, 1, %d' % (i * 300)) for i in range(50)]
    return 0, 480, [t]


def fixture_format2():
    tracks = []
    for pattern, channel in enumerate([4, 0, 4, 7]):
        t = [(0, 'Title_t, "pattern %d"' % (pattern + 1)),
             (0, 'Tempo, %d' % (400000 + 50000 * pattern)),
             (0, 'Program_c, %d, %d' % (channel, 10 + pattern))]
        t += notes(channel, 0, 30 + 10 * pattern, 60, first_note=50 + pattern)
        t += [(1800, 'Marker_t, "pattern end"')]
        tracks.append(t)
    tracks.insert(2, [(0, 'Text_t, "no notes in this pattern"')])
    return 2, 240, tracks


def fixture_setup():
    """A GM reset alone in its track at time 0, ahead of the program change
    of time 0 in a later track: players handle events of one time in track
    order, so the reset must stay ahead of it."""
    tracks = [[(0, 'Tempo, 500000')],
              [(0, 'Title_t, "Comments"'), (0, 'Text_t, "set up for GM"')],
              [(0, sysex([0x7E, 0x7F, 0x09, 0x01]))],
              [(0, 'Program_c, 0, 40')] + notes(0, 0, 8, 96)]
    return 1, 96, tracks


CSV_FIXTURES = {
    'multitrack': fixture_multitrack,
    'format0': fixture_format0,
    'format2': fixture_format2,
    'setup': fixture_setup,
}
# hop.abc is one voice that moves between channels: abc2midi writes it as
# format 0 with three channels in its one track.
ABC_FIXTURES = {'reel': ('reel.abc', 1), 'waltz': ('waltz.abc', 2), 'hop': ('hop.abc', 1)}


def csv_text(fmt, division, tracks):
    lines = ['0, 0, Header, %d, %d, %d' % (fmt, len(tracks), division)]
    for number, events in enumerate(tracks, 1):
        lines.append('%d, 0, Start_track' % number)
        end = 0
        for time, record in sorted(events, key=lambda e: e[0]):
            lines.append('%d, %d, %s' % (number, time, record))
            end = max(end, time)
        lines.append('%d, %d, End_track' % (number, end + 120))
    lines.append('0, 0, End_of_file')
    return '\n'.join(lines) + '\n'


# --------------------------------------------------------------------------
# Reading a file through midicsv.
# --------------------------------------------------------------------------

def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


def render(path):
    """(header fields, list of tracks), each track a list of records
    'time, type, fields' as midicsv prints them, without the track number."""
    out = run(['midicsv', path])
    if out.returncode != 0:
        raise Failure('midicsv failed on %s: %s' % (path, out.stderr.decode(errors='replace')))
    header, tracks = None, []
    for line in out.stdout.decode('latin-1').splitlines():
        track, time, kind, *rest = [f.strip() for f in line.split(',', 3)] + []
        if kind == 'Header':
            header = rest[0]
        elif kind == 'Start_track':
            tracks.append([])
        elif kind != 'End_of_file':
            tracks[-1].append(normalise(time, kind, rest[0] if rest else ''))
    return header, tracks


def normalise(time, kind, fields):
    # midicsv shows a note-on of velocity 0 as a note-off of velocity 0; the
    # writer may encode a note-off of velocity 0 as a note-on of velocity 0.
    if kind in ('Note_on_c', 'Note_off_c') and fields.split(',')[-1].strip() == '0':
        kind = 'Note_off_velocity0'
    return '%s, %s, %s' % (time, kind, fields)


def channelset(track):
    """The channels 0..15 of every channel message of a track: notes,
    controllers, programs, pitch bend and both pressures."""
    found = set()
    for record in track:
        time, kind, fields = record.split(', ', 2)
        if kind.endswith('_c') or kind == 'Note_off_velocity0':
            found.add(int(fields.split(',')[0]))
    return found


def channels(track):
    """The channel value karvel's listing and order computation see for a
    track: 0..15, NOCHANNEL, MULTICHANNEL."""
    found = channelset(track)
    if not found:
        return NOCHANNEL
    return found.pop() if len(found) == 1 else MULTICHANNEL


def setup(track):
    """True for a track that holds a system-exclusive message: -moveempty
    leaves it in place."""
    return any(record.split(', ', 2)[1] == 'System_exclusive' for record in track)


# --------------------------------------------------------------------------
# The expected order, computed independently of karvel.
# --------------------------------------------------------------------------

def expected_order(chans, wanted=(), moveempty=False, bychannel=False, setups=()):
    n = len(chans)
    order = list(range(1, n + 1))
    p = 1
    for k, w in enumerate(wanted):
        if w in wanted[k + 1:] or w == 1 or w not in order:
            continue
        order.insert(p, order.pop(order.index(w)))
        p += 1
    if moveempty:
        def empty(t):
            return chans[t - 1] == NOCHANNEL and not (setups and setups[t - 1])
        order = order[:1] + [t for t in order[1:] if not empty(t)] + \
            [t for t in order[1:] if empty(t)]
    if bychannel:
        for i in range(1, n):
            if chans[order[i] - 1] < 0:
                continue
            best = min((j for j in range(i, n) if chans[order[j] - 1] >= 0),
                       key=lambda j: (chans[order[j] - 1], j))
            order.insert(i, order.pop(best))
    return order


class Failure(Exception):
    pass


def karvel_copy(karvel, options, src, dst):
    """Runs a copy that must succeed; returns what it printed on standard error."""
    if os.path.exists(dst):
        os.remove(dst)
    res = run([karvel] + options + [src, dst])
    err = res.stderr.decode(errors='replace')
    if res.returncode != 0 or 'output written to' not in err:
        raise Failure('karvel %s exited %d\nstdout: %s\nstderr: %s' % (
            ' '.join(options), res.returncode, res.stdout.decode(errors='replace'), err))
    return err


def check_copy(karvel, src, dst, options, order):
    err = karvel_copy(karvel, options, src, dst)
    if 'warning' in err or 'error' in err:
        raise Failure('karvel %s complained: %s' % (' '.join(options), err))
    src_header, src_tracks = render(src)
    dst_header, dst_tracks = render(dst)
    if src_header != dst_header:
        raise Failure('header %s became %s' % (src_header, dst_header))
    if len(src_tracks) != len(dst_tracks):
        raise Failure('%d tracks became %d' % (len(src_tracks), len(dst_tracks)))
    for place, number in enumerate(order):
        want, got = src_tracks[number - 1], dst_tracks[place]
        if want != got:
            lost = Counter(want) - Counter(got)
            added = Counter(got) - Counter(want)
            raise Failure('%s: place %d should be source track %d; lost %s, added %s' % (
                ' '.join(options) or 'plain copy', place + 1, number,
                list(lost)[:5], list(added)[:5]))
    check_mido(dst)


def check_mido(path):
    import mido
    try:
        midi = mido.MidiFile(path)
        count = sum(len(track) for track in midi.tracks)
    except Exception as exc:  # mido raises many kinds on a bad file
        raise Failure('mido refused %s: %r' % (path, exc))
    if count == 0:
        raise Failure('mido found no events in %s' % path)


def make_fixture(name, work):
    path = os.path.join(work, name + '.mid')
    if name in CSV_FIXTURES:
        csv = os.path.join(work, name + '.csv')
        with open(csv, 'w') as f:
            f.write(csv_text(*CSV_FIXTURES[name]()))
        res = run(['csvmidi', '-z', csv, path])
        tool = 'csvmidi'
    else:
        abc, tune = ABC_FIXTURES[name]
        res = run(['abc2midi', os.path.join(HERE, 'abc', abc), str(tune), '-o', path])
        tool = 'abc2midi'
    if res.returncode != 0 or not os.path.exists(path):
        raise Failure('%s failed: %s' % (tool, res.stderr.decode(errors='replace')))
    return path


def run_fixture(name, karvel, work):
    src = make_fixture(name, work)
    header, tracks = render(src)
    chans = [channels(t) for t in tracks]
    setups = [setup(t) for t in tracks]
    n = len(tracks)
    wanted = [n, 2] if n > 2 else [n]
    cases = [
        ([], expected_order(chans)),
        (['-channel'], expected_order(chans, bychannel=True)),
        (['-moveempty'], expected_order(chans, moveempty=True, setups=setups)),
        (['-moveempty', '-channel'],
         expected_order(chans, moveempty=True, bychannel=True, setups=setups)),
        (['-order'] + [str(w) for w in wanted], expected_order(chans, wanted=wanted)),
    ]
    for number, (options, order) in enumerate(cases):
        check_copy(karvel, src, os.path.join(work, '%s-%d.mid' % (name, number)), options, order)
    listing = run([karvel, '-track', src])
    if listing.returncode != 0 or not listing.stdout:
        raise Failure('karvel -track exited %d' % listing.returncode)
    check_listing_channels(listing.stdout.decode('latin-1'), tracks)
    check_json(karvel, src, header, tracks, chans)
    check_timelines(karvel, src, tracks)
    if name == 'setup':
        check_merged_order(src, os.path.join(work, '%s-2.mid' % name))
    return len(cases) + run_structures(name, karvel, work, src) + \
        check_channels(karvel, src, work, name)


# --------------------------------------------------------------------------
# -split and -flatten
# --------------------------------------------------------------------------

def record_channel(record):
    """The channel of a channel event's record, or None."""
    time, kind, fields = record.split(', ', 2)
    if kind.endswith('_c') or kind == 'Note_off_velocity0':
        return int(fields.split(',')[0])
    return None


def make_copy(karvel, options, src, dst):
    karvel_copy(karvel, options, src, dst)
    check_mido(dst)
    return render(dst)


def without_end(track):
    return [r for r in track if r.split(', ')[1] != 'End_track']


def end_time(track):
    return max([int(r.split(', ')[0]) for r in track if r.split(', ')[1] == 'End_track'] or [0])


def check_split(karvel, src, work, name):
    _, source = render(src)
    header, split = make_copy(karvel, ['-split'], src, os.path.join(work, name + '-split.mid'))
    if not header.startswith('1,'):
        raise Failure('-split of format 0 gave header %s' % header)
    want = Counter(without_end(source[0]))
    got = Counter()
    for number, track in enumerate(split):
        events = without_end(track)
        chans = {record_channel(r) for r in events} - {None}
        if number == 0:
            if chans:
                raise Failure('-split: first track holds channels %s' % sorted(chans))
        else:
            if len(chans) != 1:
                raise Failure('-split: track %d holds channels %s' % (number + 1, sorted(chans)))
            # Each channel track begins with its new name at time 0.
            if not events or not events[0].startswith('0, Title_t, '):
                raise Failure('-split: track %d has no name' % (number + 1))
            events = events[1:]
        if end_time(track) != end_time(source[0]):
            raise Failure('-split: track %d ends at %d, the source at %d' % (
                number + 1, end_time(track), end_time(source[0])))
        got.update(events)
    if got != want:
        raise Failure('-split: lost %s, added %s' % (list((want - got).keys())[:5],
                                                      list((got - want).keys())[:5]))


def merged(tracks):
    """The events of all tracks in time order, those of one time in track
    order, as one track with one end at the latest end."""
    events = []
    for number, track in enumerate(tracks):
        for index, record in enumerate(without_end(track)):
            events.append((int(record.split(', ')[0]), number, index, record))
    return [r for _, _, _, r in sorted(events)], max(end_time(t) for t in tracks)


def check_flatten(karvel, src, work, name):
    _, source = render(src)
    header, flat = make_copy(karvel, ['-flatten'], src, os.path.join(work, name + '-flat.mid'))
    if not header.startswith('0, 1,') or len(flat) != 1:
        raise Failure('-flatten gave header %s' % header)
    want, end = merged(source)
    if without_end(flat[0]) != want or end_time(flat[0]) != end:
        got = without_end(flat[0])
        first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
        raise Failure('-flatten: event %d is %s, expected %s' % (
            first, got[first:first + 1], want[first:first + 1]))


def by_channel(tracks):
    found = {}
    for track in tracks:
        for record in track:
            channel = record_channel(record)
            if channel is not None:
                found.setdefault(channel, []).append(record)
    return {c: sorted(rs, key=lambda r: int(r.split(', ')[0])) for c, rs in found.items()}


def check_roundtrip(karvel, src, work, name):
    _, source = render(src)
    split = os.path.join(work, name + '-roundtrip-split.mid')
    make_copy(karvel, ['-split'], src, split)
    _, flat = make_copy(karvel, ['-flatten'], split, os.path.join(work, name + '-roundtrip.mid'))
    if by_channel(flat) != by_channel(source):
        raise Failure('-split then -flatten changed the events of a channel')


def check_refused(karvel, src, work, name):
    for option in ('-split', '-flatten'):
        dst = os.path.join(work, name + option + '.mid')
        res = run([karvel, option, src, dst])
        if res.returncode != 1 or os.path.exists(dst) or b'format 2' not in res.stderr:
            raise Failure('%s of format 2 exited %d: %s' % (option, res.returncode, res.stderr))


def run_structures(name, karvel, work, src):
    header, _ = render(src)
    fmt = int(header.split(',')[0])
    if fmt == 2:
        check_refused(karvel, src, work, name)
        return 1
    if fmt == 0:
        check_split(karvel, src, work, name)
    else:
        check_flatten(karvel, src, work, name)
    check_roundtrip(karvel, src, work, name)
    return 2


# --------------------------------------------------------------------------
# -assign and -drop, and -preview of their copies
# --------------------------------------------------------------------------

# Every channel to another one, as a permutation: c -> 5c + 3 (mod 16).
PERMUTATION = [(5 * c + 3) % 16 for c in range(16)]


def on_channels(record, to):
    """The record with its channel put where to says, or None where to
    leaves it out; other records as they are. A channel prefix follows the
    channel it names."""
    time, kind, fields = record.split(', ', 2)
    channel_event = kind.endswith('_c') or kind == 'Note_off_velocity0'
    if not channel_event and kind != 'Channel_prefix':
        return record
    parts = fields.split(', ')
    channel = int(parts[0])
    if kind == 'Channel_prefix' and channel >= 16:
        return record
    if to[channel] is None:
        return None
    return ', '.join([time, kind, str(to[channel])] + parts[1:])


def expected_channels(tracks, to):
    return [[r for r in (on_channels(record, to) for record in track) if r is not None]
            for track in tracks]


def check_mapped(karvel, src, work, name, options, to):
    header, source = render(src)
    dst = os.path.join(work, '%s-channels.mid' % name)
    err = karvel_copy(karvel, options, src, dst)
    if 'warning' in err or 'error' in err:
        raise Failure('karvel %s complained: %s' % (' '.join(options), err))
    check_mido(dst)
    got_header, got = render(dst)
    want = expected_channels(source, to)
    if got_header != header or len(got) != len(want):
        raise Failure('%s: header %s with %d tracks became %s with %d' % (
            ' '.join(options), header, len(want), got_header, len(got)))
    for number, (w, g) in enumerate(zip(want, got)):
        if w != g:
            raise Failure('%s: track %d lost %s, added %s' % (
                ' '.join(options), number + 1, list((Counter(w) - Counter(g)).keys())[:5],
                list((Counter(g) - Counter(w)).keys())[:5]))
    check_preview(karvel, src, dst, options)


def check_preview(karvel, src, copy, options):
    """-preview of the options: the listing of their copy, each track's line
    followed by where it comes from."""
    preview = run([karvel, '-preview'] + options + [src])
    listing = run([karvel, '-track', copy])
    want = listing.stdout.decode('latin-1').splitlines()
    got = preview.stdout.decode('latin-1').splitlines()
    if preview.returncode != 0 or len(got) != len(want):
        raise Failure('-preview %s exited %d with %d lines for %d' % (
            ' '.join(options), preview.returncode, len(got), len(want)))
    for w, g in zip(want, got):
        # A track's line ends in a blank, or gets one before its origin.
        start = w + ('' if w.endswith(' ') else ' ') + '('
        fits = g.startswith(start) and g.endswith(')') if w.startswith('Track ') else g == w
        if not fits:
            raise Failure('-preview %s printed %r for %r' % (' '.join(options), g, w))


def check_channels(karvel, src, work, name):
    """Every channel moved by a permutation, then channels left out: every
    other event unchanged at its time, every moved one on its new channel,
    none of a dropped channel left."""
    _, source = render(src)
    used = sorted({c for track in source for c in map(record_channel, track) if c is not None})
    pairs = ['%d=%d' % (c + 1, PERMUTATION[c] + 1) for c in range(16)]
    check_mapped(karvel, src, work, name, ['-assign'] + pairs, PERMUTATION)
    dropped = sorted({9} | set(used[:1]))
    to = [None if c in dropped else c for c in range(16)]
    check_mapped(karvel, src, work, name, ['-drop'] + [str(c + 1) for c in dropped], to)
    # Dropped before assigned: the first channel used takes the drums' place.
    if used and used[0] != 9:
        to = [None if c == 9 else c for c in range(16)]
        to[used[0]] = 9
        check_mapped(karvel, src, work, name,
                     ['-drop', '10', '-assign', '%d=10' % (used[0] + 1)], to)
    return 3


# --------------------------------------------------------------------------
# The JSON listing against midicsv's rendering.
# --------------------------------------------------------------------------

TEXTS = ('Text_t', 'Copyright_t', 'Instrument_name_t', 'Marker_t', 'Cue_point_t')


def milliseconds(end, tempos, division):
    """The time of tick end in whole milliseconds, from (tick, tempo)
    changes in tick order, 500000 before the first."""
    total, last, tempo = 0, 0, 500000
    for tick, value in tempos:
        if tick > end:
            break
        total += (tick - last) * tempo
        last, tempo = tick, value
    total += (end - last) * tempo
    return total // (division * 1000)


def expected_track(number, track, chan, tempos, division):
    parsed = [record.split(', ', 2) for record in track]
    kinds = [kind for _, kind, _ in parsed]
    end = int(parsed[-1][0])
    names = [fields.strip('"') for _, kind, fields in parsed if kind == 'Title_t']
    return {
        'number': number,
        'name': names[0] if names else '',
        'channel': None if chan == NOCHANNEL else 'multi' if chan == MULTICHANNEL else chan + 1,
        'events': len(track),
        'notes': kinds.count('Note_on_c'),
        'sysex': kinds.count('System_exclusive'),
        'end_ticks': end,
        'end_ms': milliseconds(end, tempos, division),
        'has_lyrics': 'Lyric_t' in kinds,
        'has_text': any(kind in TEXTS for kind in kinds),
    }


def tempo_changes(tracks):
    changes = []
    for track in tracks:
        for record in track:
            time, kind, fields = record.split(', ', 2)
            if kind == 'Tempo':
                changes.append((int(time), int(fields)))
    return sorted(changes, key=lambda change: change[0])


def check_json(karvel, src, header, tracks, chans):
    import json
    res = run([karvel, '-track', '-json', src])
    if res.returncode != 0 or res.stderr:
        raise Failure('karvel -track -json exited %d: %s' % (res.returncode, res.stderr))
    lines = res.stdout.decode('utf-8').splitlines()
    if len(lines) != 1:
        raise Failure('karvel -track -json printed %d lines' % len(lines))
    listing = json.loads(lines[0])
    fmt, count, division = (int(field) for field in header.split(', '))
    if (listing['format'], listing['track_count'], listing['division']) != (
            fmt, count, {'ticks_per_quarter': division}):
        raise Failure('JSON header %r, midicsv %s' % (listing, header))
    if len(listing['tracks']) != len(tracks):
        raise Failure('JSON has %d tracks, midicsv %d' % (len(listing['tracks']), len(tracks)))
    everyone = tempo_changes(tracks)
    for number, (got, track, chan) in enumerate(zip(listing['tracks'], tracks, chans), 1):
        # Format 1 times every track by the tempos of all; the others each
        # track by its own.
        tempos = everyone if fmt == 1 else tempo_changes([track])
        want = expected_track(number, track, chan, tempos, division)
        want['channels'] = sorted(c + 1 for c in channelset(track))
        facts = {key: got[key] for key in want}
        facts['channels'] = [entry['channel'] for entry in got['channels']]
        if facts != want:
            raise Failure('JSON of track %d: %r, midicsv says %r' % (number, facts, want))


def listed_channels(text):
    """The channels 0..15 that the text listing gives each track: that of
    its line, or those of the lines under a MULTICHANNEL line."""
    listed = []
    for line in text.splitlines():
        if line.startswith('Track '):
            head = line.split(':', 1)[0]
            listed.append(set())
            if '[' in head:
                value = head.split('[', 1)[1].rstrip(']')
                if value != 'NOCHANNEL':
                    listed[-1].add(int(value) - 1)
        elif line.startswith(' ['):
            listed[-1].add(int(line[2:].split(']', 1)[0]) - 1)
    return listed


def check_listing_channels(text, tracks):
    listed = listed_channels(text)
    want = [channelset(track) for track in tracks]
    if listed != want:
        raise Failure('listing channels %r, midicsv %r' % (listed, want))


def check_timelines(karvel, src, tracks):
    """-graph's JSON timeline: the exact note starts per column of the
    file's length, adding up to the notes, as midicsv's times give them."""
    import json
    res = run([karvel, '-track', '-json', '-graph', src])
    if res.returncode != 0:
        raise Failure('karvel -json -graph exited %d' % res.returncode)
    listing = json.loads(res.stdout.decode('utf-8').splitlines()[0])
    length = max(end_time(track) for track in tracks)
    for number, (got, track) in enumerate(zip(listing['tracks'], tracks), 1):
        columns = [0] * 60
        for record in track:
            time, kind, fields = record.split(', ', 2)
            if kind == 'Note_on_c':
                columns[min(int(time) * 60 // length, 59) if length else 0] += 1
        if sum(got['timeline']) != got['notes'] or got['timeline'] != columns:
            raise Failure('timeline of track %d: %r, midicsv %r' % (number, got['timeline'], columns))


def check_merged_order(src, moved):
    """The messages of all tracks merged in time order, as a player sends
    them, are the same in the -moveempty copy as in the source."""
    import mido

    def merged(path):
        return [str(msg) for msg in mido.merge_tracks(mido.MidiFile(path).tracks)
                if not msg.is_meta]

    before, after = merged(src), merged(moved)
    if before != after:
        raise Failure('-moveempty changed what plays: %s became %s' % (before[:3], after[:3]))
    kinds = [msg.split()[0] for msg in before[:3]]
    if kinds != ['sysex', 'program_change', 'note_on']:
        raise Failure('the merged order begins %s' % kinds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--karvel', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--fixture', action='append')
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    names = args.fixture or list(CSV_FIXTURES) + list(ABC_FIXTURES)
    failed = 0
    for name in names:
        try:
            cases = run_fixture(name, os.path.abspath(args.karvel), args.work)
            print('ok   %s (%d copies)' % (name, cases))
        except Failure as exc:
            failed += 1
            print('FAIL %s: %s' % (name, exc))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
