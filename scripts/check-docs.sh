#!/usr/bin/env bash
# Checks the documents: every relative link in README.md and docs/*.md leads to a file that exists
# (and to a heading that exists, for a link with #anchor), and the README's first screen names the
# drive model and target revision of the embedded firmware set.
# Usage: check-docs.sh SOURCE_DIR FIRMWARE_SET_DIR
set -uo pipefail
source_dir="$1"
set_dir="$2"
status=0

# The anchor a heading gets: lower case, blanks to hyphens, punctuation dropped.
anchors_of() {
  sed -nE 's/^#+ +(.*)$/\1/p' "$1" | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for document in "$source_dir"/README.md "$source_dir"/docs/*.md; do
  folder=$(dirname "$document")
  # Links outside code: [text](target); code blocks are skipped.
  links=$(awk '/^```/ {code = !code; next} !code' "$document" | grep -oE '\]\([^)]+\)' | sed -E 's/^\]\((.*)\)$/\1/')
  while IFS= read -r link; do
    [ -z "$link" ] && continue
    case "$link" in http://*|https://*|mailto:*) continue ;; esac
    path="${link%%#*}"
    anchor=""
    [[ "$link" == *"#"* ]] && anchor="${link#*#}"
    target="$document"
    if [ -n "$path" ]; then target="$folder/$path"; fi
    if [ ! -e "$target" ]; then
      echo "${document#$source_dir/}: broken link $link"; status=1; continue
    fi
    if [ -n "$anchor" ] && ! anchors_of "$target" | grep -qxF "$anchor"; then
      echo "${document#$source_dir/}: no heading for $link"; status=1
    fi
  done <<<"$links"
done

model=$(sed -nE 's/^TargetModel +"?([^"]+)"? *$/\1/p' "$set_dir/profile.txt")
revision=$(sed -nE 's/^revision +"?([^"]+)"? *$/\1/p' "$set_dir/profile.txt")
first_screen=$(head -n 24 "$source_dir/README.md")
for fact in "$model" "$revision"; do
  if [ -z "$fact" ] || ! grep -qF "$fact" <<<"$first_screen"; then
    echo "README.md: the first screen does not name '$fact' from $set_dir/profile.txt"; status=1
  fi
done
[ $status -eq 0 ] && echo "documents: every link leads somewhere; the README names $model and $revision"
exit $status
