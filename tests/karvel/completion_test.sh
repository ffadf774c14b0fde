#!/usr/bin/env bash
# The bash completion: each case gives the words of a command line, the last
# one being completed, and the replies expected in sorted order.
#
#     completion_test.sh path/to/karvel.bash
set -uo pipefail
# shellcheck source=/dev/null
source "$1" || exit 1
declare -F _karvel >/dev/null || { echo "$1 defines no _karvel"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch a.mid B.MID c.midi d.Kar e.rmi 'my song.mid' notes.txt song.mid.bak
mkdir sub && touch sub/inner.mid sub/inner.wav

failures=0
# check "expected replies, one per line" word ...
check() {
    local expected=$1
    shift
    COMP_WORDS=(karvel "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _karvel
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u | sed '/^$/d')
    if [[ $got != "$expected" ]]; then
        printf 'karvel %s<TAB>\n  expected: %s\n  got:      %s\n' "$*" \
            "$(echo $expected)" "$(echo $got)"
        failures=$((failures + 1))
    fi
}

allfiles=$'B.MID\na.mid\nc.midi\nd.Kar\ne.rmi\nmy song.mid\nsub'
alloptions=$'--help\n--version\n-assign\n-blocks\n-channel\n-drop\n-flatten\n-graph\n-help\n-into\n-json\n-keep\n-moveempty\n-order\n-preview\n-remove\n-split\n-track\n-workers'

check "$allfiles" ''
check "$alloptions" -
check $'--help\n--version' --
check -channel -ch
check -track -t
check -moveempty -order 3 -m
check 'my song.mid' my
check sub s
check 'sub/inner.mid' sub/
# The numbers of -order, -remove and -keep.
check '' -order 3
check "$allfiles" -order 3 ''
check "$allfiles" -order 3 2 a.mid ''
check "$allfiles" -remove 4 a.mid ''
check "$allfiles" -keep 2 3 a.mid ''
# After "--" every word is a file name, numbers and dashes too.
check "$allfiles" -- ''
check '' -- -
check "$allfiles" -order 3 -- ''
check "$allfiles" -order 3 -- 2 ''
check '' -order 3 -- a.mid b.mid ''
check '' -- -channel.mid b.mid ''
check "$allfiles" -track -- a.mid b.mid ''
# Only a prefix of a newer option's name is that option.
check "$allfiles" -json a.mid b.mid ''
check '' -jsonl a.mid b.mid ''
check '' -keys 2 a.mid ''
check "$allfiles" -k 2 ''
# The channel pairs of -assign and the channels of -drop, as in the
# examples: karvel -assign 4=10 -split -channel song.mid drums-on-10.mid,
# karvel -drop 10 song.mid nodrums.mid, karvel -preview -split -channel song.mid
check -assign -as
check -drop -dr
check -preview -pr
check '' -assign 4=
check '' -assign 4=10 1
check -split -assign 4=10 -sp
check "$allfiles" -assign 4=10 -split -channel ''
check "$allfiles" -assign 4=10 1=2 a.mid ''
check '' -assign 4=10 -split -channel a.mid b.mid ''
check "$allfiles" -drop 10 ''
check "$allfiles" -drop 10 a.mid ''
check "$allfiles" -preview -split -channel ''
check -assign -a
check '' -assigns 4=10 a.mid ''
# After the source only file names; a copy takes two.
check '' a.mid -
check "$allfiles" a.mid ''
check '' a.mid b.mid ''
check "$allfiles" - ''
# A listing takes any number of files; -tempo is -track.
check "$allfiles" -track a.mid b.mid ''
check "$allfiles" -tempo a.mid c.midi ''
# So does each form of the listing.
check "$allfiles" -json a.mid b.mid ''
check "$allfiles" -graph a.mid b.mid ''
check "$allfiles" -blocks a.mid b.mid ''
# Into a folder: a folder after -into, a number after -workers (nothing to
# offer), then any number of files.
check -into -in
check -workers -wo
check sub -into ''
check sub -into s
check '' -workers ''
check '' -workers 4 -into sub -workers ''
check "$alloptions" -into sub -
check "$allfiles" -into sub a.mid b.mid ''
check "$allfiles" -channel -workers 4 -into sub a.mid b.mid c.mid ''
check "$allfiles" -int sub a.mid b.mid ''

if ((failures)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases passed"
