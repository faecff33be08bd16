#!/usr/bin/env bash
# Checks a bash completion for draxl against the program's help: every option
# the help lists is offered, none twice, and options that take a value never
# get file names offered.
# Usage: scripts/check-completion.sh COMPLETION-FILE DRAXL
set -euo pipefail
completion=$(realpath "$1")
# The completion may run draxl, found on the PATH as when installed.
export PATH=$(dirname "$(realpath "$2")"):$PATH

# What completing the last of the words given offers, one a line.
offered() {
  bash -c 'source /usr/share/bash-completion/bash_completion && source "$0"
           COMP_WORDS=(draxl "$@"); COMP_CWORD=$#; COMP_LINE="draxl $*"; COMP_POINT=${#COMP_LINE}
           _draxl draxl "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
           [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' "$completion" "$@"
}

options=$(offered -)
twice=$(sort <<<"$options" | uniq -d)
[ -z "$twice" ] || { echo "the completion offers these options more than once:" $twice; exit 1; }
listed=$(draxl --help | sed -n '/^Options:/,/^$/p' | grep -oE '^  (-[a-z], )?-[-a-z]+' | grep -oE -- '-[-a-z]+')
for option in $listed; do
  grep -qxe "$option" <<<"$options" || { echo "the completion does not offer $option"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/a.png"
cd "$scratch"
offered '' | grep -qx a.png || { echo "the completion offers no PNG file as an input"; exit 1; }
for option in --threshold --fill --jobs -j --max-pixels; do
  ! offered "$option" '' | grep -qx a.png || { echo "the completion offers a file name after $option"; exit 1; }
done
echo "Completion checked: $(wc -l <<<"$options") options, each once."
