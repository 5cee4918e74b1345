// Writes the tests' small stub program (test_stub.h) to a file, for the command-line tests.
// Usage: make_test_stub FILE [notlast]
#include <cstdio>
#include <cstring>

#include "tests/support/test_stub.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::vector<uint8_t> stub = BuildTestStub(!(argc > 2 && std::strcmp(argv[2], "notlast") == 0));
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || stub.empty() || std::fwrite(stub.data(), 1, stub.size(), out) != stub.size()) return 1;
  return std::fclose(out) == 0 ? 0 : 1;
}
