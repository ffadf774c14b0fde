# bash completion for karvel: its options before the file names (or "--",
# after which every word is a file name), then MIDI files (.mid, .midi,
# .kar, .rmi in any letter case) and folders.
# Installed as bash-completion/completions/karvel; it can also be sourced.

_karvel_options='-track -order -channel -moveempty -split -flatten -remove -keep
-assign -drop -preview -json -graph -blocks -into -workers -help --help --version'

_karvel_addreplies() {
    local reply
    while IFS= read -r reply; do
        [[ -n $reply ]] && COMPREPLY+=("$reply")
    done < <("$@")
}

_karvel() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i word files=0 listing=0 numbers=0 many=0 parameter=
    COMPREPLY=()

    # The words before the cursor: options up to the first file name or
    # "--", where the four first options are known by their first two
    # characters and every other one by a prefix of its name; the numbers
    # after -order, -remove and -keep, the channel pairs after -assign and
    # the channels after -drop belong to them, and -into and -workers take
    # the word after them. A lone "-" is a file name (a
    # standard stream).
    local ended=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $parameter ]]; then
            parameter=
        elif ((files == 0 && !ended)) && [[ $word == -- ]]; then
            ended=1
            numbers=0
        elif ((files == 0 && !ended)) && [[ $word == -?* ]]; then
            numbers=0
            case $word in
                -t*) listing=1 ;;
                -o*) numbers=1 ;;
                -j | -js | -jso | -json | -g | -gr | -gra | -grap | -graph) listing=1 ;;
                -b | -bl | -blo | -bloc | -block | -blocks) listing=1 ;;
                -r | -re | -rem | -remo | -remov | -remove) numbers=1 ;;
                -k | -ke | -kee | -keep) numbers=1 ;;
                -a | -as | -ass | -assi | -assig | -assign) numbers=1 ;;
                -d | -dr | -dro | -drop) numbers=1 ;;
                -i | -in | -int | -into) parameter=folder many=1 ;;
                -w | -wo | -wor | -work | -worke | -worker | -workers) parameter=number ;;
            esac
        elif ((files == 0 && numbers)) && [[ $word == [0-9]* ]]; then
            :
        else
            files=$((files + 1))
            numbers=0
        fi
    done

    # The folder of -into, the number of -workers.
    if [[ $parameter == number ]]; then return 0; fi
    if [[ $parameter == folder ]]; then
        compopt -o filenames 2>/dev/null
        _karvel_addreplies compgen -d -- "$cur"
        return 0
    fi
    if ((files == 0 && !ended)) && [[ $cur == -* ]]; then
        _karvel_addreplies compgen -W "$_karvel_options" -- "$cur"
        return 0
    fi
    # A track number or a channel, or a copy that has its source and
    # destination; a listing and a copy into a folder take any number of
    # files.
    if ((numbers)) && [[ $cur == [0-9]* ]]; then return 0; fi
    if ((files >= 2 && !listing && !many)); then return 0; fi

    compopt -o filenames 2>/dev/null
    _karvel_addreplies compgen -d -- "$cur"
    local extension
    for extension in '[mM][iI][dD]' '[mM][iI][dD][iI]' '[kK][aA][rR]' '[rR][mM][iI]'; do
        _karvel_addreplies compgen -f -X "!*.$extension" -- "$cur"
    done
    return 0
}

complete -F _karvel karvel
