// The flood child shared by the benchmarks: prints "line 1" .. "line N" on
// standard output (N from the first argument, default 200000), one write per
// full stdio buffer, so the child itself costs next to nothing.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  for (long i = 1; i <= count; ++i) std::printf("line %ld\n", i);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
