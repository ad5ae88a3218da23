#!/usr/bin/env bash
# AES-256 ECB on 32 KB buffers: our default engine (AES instructions where the processor
# has them) against OpenSSL's AES-NI path, and our portable table engine against OpenSSL's
# software paths. OPENSSL_ia32cap is read once per process, so each reference path is
# measured in a process of its own: AES-NI (variable unset), vector-permute (AES-NI off)
# and compact (AES-NI and SSSE3 off).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bench="$BENCH_BIN/crypto/aes_bench"
if [ ! -x "$bench" ]; then
  echo "aes: $bench not built" >&2
  exit 0
fi

readonly vpaes_cap="~0x200000200000000"
readonly compact_cap="~0x200020200000000"
readonly bytes=32768

# median_cpu_ns FILTER: the median CPU time of a benchmark in ns. CPU time rather than
# wall time, so that other work on a shared machine does not weigh on one side only.
median_cpu_ns() {
  "$bench" --benchmark_filter="$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
           --benchmark_time_unit=ns --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ {print $4; exit}'
}
# mbps NS: 32 KB in NS nanoseconds as MB/s (10^6 bytes).
mbps() {
  awk -v ns="$1" -v b="$bytes" 'BEGIN { if (ns > 0) printf "%.1f", b * 1000 / ns; else print "NA" }'
}
# ours NAME: our benchmark NAME in MB/s.
ours() { mbps "$(median_cpu_ns "^$1\$")"; }
# ref CAP NAME: OpenSSL's benchmark NAME in MB/s, run with OPENSSL_ia32cap=CAP (empty: unset).
ref() {
  if [ -n "$1" ]; then
    mbps "$(OPENSSL_ia32cap="$1" median_cpu_ns "^$2\$")"
  else
    mbps "$(unset OPENSSL_ia32cap; median_cpu_ns "^$2\$")"
  fi
}
# figure NAME OURS REF GOAL: one BENCH line; GOAL is a minimum ratio, or "info".
figure() {
  local ratio met
  ratio=$(awk -v o="$2" -v r="$3" 'BEGIN { if (o + 0 > 0 && r + 0 > 0) printf "%.2f", o / r; else print "NA" }')
  if [ "$4" = info ]; then
    met=yes
    bench_line "$1" "$2" "$3" MB/s "$ratio" info "$met"
  else
    met=$(awk -v x="$ratio" -v g="$4" 'BEGIN { print (x != "NA" && x + 0 >= g + 0) ? "yes" : "no" }')
    bench_line "$1" "$2" "$3" MB/s "$ratio" ">=$4" "$met"
  fi
}

enc=$(ours ours_encrypt_32k)
dec=$(ours ours_decrypt_32k)
array_enc=$(ours ours_array_encrypt_32k)
array_dec=$(ours ours_array_decrypt_32k)
portable_enc=$(ours ours_portable_encrypt_32k)
portable_dec=$(ours ours_portable_decrypt_32k)
vp_enc=$(ref "$vpaes_cap" ref_encrypt_32k)
vp_dec=$(ref "$vpaes_cap" ref_decrypt_32k)
co_enc=$(ref "$compact_cap" ref_encrypt_32k)
co_dec=$(ref "$compact_cap" ref_decrypt_32k)
ni_enc=$(ref "" ref_encrypt_32k)
ni_dec=$(ref "" ref_decrypt_32k)

# The engine the processor picks, as the program runs it.
figure aes256_ecb_encrypt_32k_vs_aesni "$enc" "$ni_enc" 0.9
figure aes256_ecb_decrypt_32k_vs_aesni "$dec" "$ni_dec" 0.9
figure aes256_array_encrypt_32k_vs_aesni "$array_enc" "$ni_enc" info
figure aes256_array_decrypt_32k_vs_aesni "$array_dec" "$ni_dec" info
# The portable table engine: what a processor without AES instructions gets.
figure aes256_ecb_encrypt_32k_portable_vs_vpaes "$portable_enc" "$vp_enc" 1.2
figure aes256_ecb_decrypt_32k_portable_vs_vpaes "$portable_dec" "$vp_dec" 1.4
figure aes256_ecb_encrypt_32k_portable_vs_compact "$portable_enc" "$co_enc" info
figure aes256_ecb_decrypt_32k_portable_vs_compact "$portable_dec" "$co_dec" info
