# Compiler and flags of the sanitizer build (scripts/test.sh --sanitize) and of the fuzz
# build (scripts/fuzz.sh); sourced by both. The two use the very same ones, so that ccache
# hands one build the objects the other compiled: on a small machine that halves the work.
# fuzzer-no-link only adds the coverage counters libFuzzer steers by; the test programs
# link without libFuzzer and run as usual. Any finding ends the program.
SANITIZE_CXX=${SANITIZE_CXX:-clang++-14}
SANITIZE_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
