#!/usr/bin/env bash
# Stand-in for ising-batch until --shard and merge land: seven points whose rows depend on
# the options; a shard writes "index,row" lines, merge sorts them back. Temp file + rename.
set -euo pipefail
if [ "${1:-}" = merge ]; then
  shift; files=(); out=""
  while [ $# -gt 0 ]; do case "$1" in --output) out=$2; shift 2;; *) files+=("$1"); shift;; esac; done
  tmp="$out.tmp$$"
  { echo header; cat "${files[@]}" | sort -n | cut -d, -f2-; } > "$tmp"
  [ "$(wc -l < "$tmp")" -eq 8 ] || { rm -f "$tmp"; echo "missing points" >&2; exit 1; }
  mv -T "$tmp" "$out"; exit 0
fi
shard="" out="" args=()
while [ $# -gt 0 ]; do case "$1" in --shard) shard=$2; shift 2;; --output) out=$2; shift 2;; --threads) shift 2;; --resume) shift;; *) args+=("$1"); shift;; esac; done
k=0 m=1; [ -n "$shard" ] && { k=${shard%/*}; m=${shard#*/}; }
tmp="$out.tmp$$"
{ [ -n "$shard" ] || echo header; for i in 0 1 2 3 4 5 6; do
  [ $((i % m)) -eq "$k" ] || continue
  row="point $i: ${args[*]}"; [ -n "$shard" ] && echo "$i,$row" || echo "$row"; done; } > "$tmp"
mv -T "$tmp" "$out" || { rm -f "$tmp"; exit 1; }
