# The shared steps of the command-line tests, sourced with $tonvert, $work
# and $work/song.rseq set: a count of failures, checks, a fresh working
# folder and one run of the program.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect <what> <expected> <actual>
expect() { [[ $2 == "$3" ]] || fail "$1: expected [$2], got [$3]"; }
# A fresh working folder holding song.rseq (one track of 8 notes).
fresh() {
  cd "$work" || exit 1
  rm -rf "$work/t"
  mkdir "$work/t"
  cd "$work/t" || exit 1
  cp "$work/song.rseq" song.rseq
}
# run <argument>...: status, stdout and stderr of one run.
run() {
  "$tonvert" "$@" >stdout 2>stderr
  status=$?
}
harness=$(realpath "$(dirname "${BASH_SOURCE[0]}")")
# read_fifo <fifo> <copy>: a reader of the FIFO in the background, $reader,
# with the FIFO open before it returns.
read_fifo() {
  rm -f "$work/reader-ready"
  timeout 60 python3 "$harness/fifo_reader.py" "$1" "$2" "$work/reader-ready" &
  reader=$!
  for _ in $(seq 6000); do
    [[ -e $work/reader-ready ]] && return 0
    sleep 0.01
  done
  return 1
}
temporaries() { find "$work/t" -name '.tonvert-*' | wc -l; }
# Waits until the run $pid writes its output (the conversion has begun): a
# temporary exists, or an unnamed file is open in it, which /proc shows as
# deleted; a busy machine may take a while to read the input.
await_writing() {
  for _ in $(seq 6000); do
    [[ $(temporaries) != 0 ]] && return 0
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -q " $work/t/.*(deleted)" && return 0
    sleep 0.01
  done
  return 1
}
