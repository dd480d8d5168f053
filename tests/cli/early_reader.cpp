// SPDX-License-Identifier: GPL-3.0-or-later
// A reader that stops early, as "head -c N" does: reads N bytes of standard input (100 without an
// argument), then ends, closing its end of the pipe while the writer may still be writing.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  long wanted = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100;
  while (wanted > 0 && std::getchar() != EOF) --wanted;
  return 0;
}
