#!/usr/bin/env bash
# The text side of crypto: MD5 against OpenSSL's MD5(), hex formatting and parsing of the
# grouped stored form, and sealing and opening a 30,000-byte note (conversion included):
# code-page-936 text, and text mixed with characters that take four bytes.
# CPU time rather than wall time, so other work on a shared machine weighs on neither side.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
md5="$BENCH_BIN/crypto/md5_bench"
codec="$BENCH_BIN/crypto/codec_bench"
if [ ! -x "$md5" ] || [ ! -x "$codec" ]; then
  echo "crypto_text: $md5 or $codec not built" >&2
  exit 0
fi

readonly hex_bytes=32768
readonly short_texts=57 # one iteration digests one text of each length 8..64

ns() { bench_median_ns "$1" "^$2\$" cpu; }
# calc EXPR: awk arithmetic on the values given as a=.. b=.., two decimals; NA on failure.
calc() {
  local expr="$1"; shift
  local vars=()
  for v in "$@"; do vars+=(-v "$v"); done
  awk "${vars[@]}" "BEGIN { r = $expr; if (r == r + 0 && r > 0) printf \"%.2f\", r; else print \"NA\" }" 2>/dev/null || echo NA
}
# met RATIO GOAL: yes when RATIO is at least GOAL.
met() { awk -v x="$1" -v g="$2" 'BEGIN { print (x != "NA" && x + 0 >= g + 0) ? "yes" : "no" }'; }

short_ours=$(ns "$md5" BM_Md5Short_Ours)
short_ref=$(ns "$md5" BM_Md5Short_Openssl)
ours=$(calc "t / n" t="$short_ours" n=$short_texts)
ref=$(calc "t / n" t="$short_ref" n=$short_texts)
ratio=$(calc "r / o" r="$short_ref" o="$short_ours")
bench_line md5_texts_8_to_64_bytes "$ours" "$ref" ns/text "$ratio" ">=1.0" "$(met "$ratio" 1.0)"

big_ours=$(calc "b * 1000 / t" b=$hex_bytes t="$(ns "$md5" BM_Md5_32K_Ours)")
big_ref=$(calc "b * 1000 / t" b=$hex_bytes t="$(ns "$md5" BM_Md5_32K_Openssl)")
ratio=$(calc "o / r" o="$big_ours" r="$big_ref")
bench_line md5_32k "$big_ours" "$big_ref" MB/s "$ratio" ">=0.95" "$(met "$ratio" 0.95)"

# Throughput counts the 32 KB of binary bytes on both sides; the goal is 1 GB/s.
for which in format parse; do
  name=BM_HexFormat_Grouped
  [ $which = parse ] && name=BM_HexParse_Grouped
  gbps=$(calc "b / t" b=$hex_bytes t="$(ns "$codec" $name)")
  ratio=$(calc "g / 1.0" g="$gbps")
  bench_line hex_${which}_grouped_32k "$gbps" - GB/s "$ratio" ">=1.0GB/s" "$(met "$ratio" 1.0)"
done

# A time limit: the ratio is the limit over our time, so 1.0 or more meets it.
for which in seal open; do
  for kind in "" Mixed; do
    name=BM_Seal${kind}Note30000
    [ $which = open ] && name=BM_Open${kind}Note30000
    figure=${which}_note_30000_bytes
    [ -n "$kind" ] && figure=${which}_mixed_note_30000_bytes
    us=$(calc "t / 1000" t="$(ns "$codec" $name)")
    ratio=$(calc "40 / u" u="$us")
    bench_line $figure "$us" - us "$ratio" "<=40us" "$(met "$ratio" 1.0)"
  done
done
