# Sourced by scripts/package-test.sh (on this machine) and scripts/clean-root-test.sh
# (inside a minimal Debian root): tries the installed package's programs and files.
# Each check says what it tries and ends the script with "FAIL: ..." when it fails.
step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ising-batch: its version, the build tree's bytes for the same seed, plot and fss.
#   check_batch SCRATCH BUILT VERSION   (BUILT: the build tree's ising-batch)
check_batch() {
  local scratch=$1 built=$2 version=$3
  step "ising-batch --version"
  [ "$(command -v ising-batch)" = /usr/bin/ising-batch ] || fail "ising-batch is not /usr/bin/ising-batch"
  [ "$(ising-batch --version)" = "ising-batch $version" ] || fail "ising-batch --version says '$(ising-batch --version)'"

  step "the installed ising-batch gives the build tree's bytes"
  local algorithm run
  for algorithm in wolff checkerboard; do
    run=(--size 16 --temperatures 2:2.6:0.2 --field 0 --algorithm "$algorithm" --sweeps 50 --blocks 10 --seed 7)
    ising-batch "${run[@]}" --output "$scratch/installed-$algorithm.csv" 2>/dev/null
    "$built" "${run[@]}" --output "$scratch/built-$algorithm.csv" 2>/dev/null
    cmp "$scratch/installed-$algorithm.csv" "$scratch/built-$algorithm.csv" || fail "$algorithm: the bytes differ"
    [ "$(wc -l <"$scratch/installed-$algorithm.csv")" -eq 5 ] || fail "$algorithm: not a header and four rows"
  done

  step "ising-batch plot"
  ising-batch plot "$scratch/installed-wolff.csv" --exact --output "$scratch/curve.png"
  [ "$(head -c 4 "$scratch/curve.png" | tail -c 3)" = PNG ] || fail "plot drew no PNG"
  [ "$(stat -c %s "$scratch/curve.png")" -gt 10000 ] || fail "plot drew a nearly empty picture"

  step "ising-batch fss"
  ising-batch --sizes 8,16 --temperatures 2.269185+-1/L:3 --field 0 --algorithm wolff --sweeps 100 --blocks 10 \
    --seed 7 --output "$scratch/study.csv" --series "$scratch/study.h5" 2>/dev/null
  ising-batch fss "$scratch/study.h5" "$scratch/study.csv" --output "$scratch/fss.csv" --plot "$scratch/fss.png" \
    >"$scratch/fss.txt" || fail "fss failed"
  grep -q '^Tc,' "$scratch/fss.csv" || fail "fss wrote no estimate of T_c"
  [ "$(head -c 4 "$scratch/fss.png" | tail -c 3)" = PNG ] || fail "fss drew no PNG"
}

# man finds both manual pages where Debian keeps them, and shows ising-batch's.
check_manual() {
  step "man"
  local page
  for page in ising-batch Ising; do
    [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: '$(man -w "$page" 2>&1)'"
  done
  man ising-batch 2>/dev/null | grep -q -- '--shard K/M' || fail "man ising-batch shows no --shard"
}

# The installed bash completion offers the subcommands.
check_completion() {
  step "the bash completion"
  local offered
  offered=$(bash -c 'source /usr/share/bash-completion/completions/ising-batch
                     COMP_WORDS=(ising-batch ""); COMP_CWORD=1; _ising_batch; echo "${COMPREPLY[*]}"')
  [ "$offered" = "fss merge plot status" ] || fail "ising-batch <TAB> offered '$offered'"
}

# Ising opens its main window (Form1) under xvfb-run and keeps it open for 3 s.
#   check_window SCRATCH
check_window() {
  local scratch=$1
  step "Ising opens its main window (Form1) under xvfb-run"
  cat >"$scratch/window.sh" <<'EOF'
Ising & program=$!
found=""
for _ in $(seq 100); do
  found=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n 1) && [ -n "$found" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
[ -n "$found" ] && sleep 3 && kill -0 "$program" 2>/dev/null && status=0 || status=1
[ -n "$found" ] && echo "window $found: $(xdotool getwindowname "$found"), $(xdotool getwindowgeometry "$found" | tail -n 1)"
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null
exit $status
EOF
  HOME=$scratch xvfb-run -a -s "-screen 0 1024x768x24" bash "$scratch/window.sh" ||
    fail "no window named Form1 that stayed open for 3 s"
}
