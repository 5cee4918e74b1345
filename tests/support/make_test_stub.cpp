// Writes the tests' small stub program (test_stub.h) to a file, for the command-line tests.
// Usage: make_test_stub FILE [notlast|nologo]: nologo leaves the maker's logo out.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/support/test_stub.h"
#include "tools/pe/pe_resources.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argc > 2 ? argv[2] : "";
  std::vector<uint8_t> stub = BuildTestStub(std::strcmp(mode, "notlast") != 0);
  if (std::strcmp(mode, "nologo") == 0) {
    std::vector<pe::Resource> resources;
    if (!pe::ReadResources(stub, resources).empty()) return 1;
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const pe::Resource& r) {
                                     return r.type.number == pe::kTypeBitmap && r.name.number == 102;
                                   }),
                    resources.end());
    std::vector<uint8_t> out;
    if (!pe::ReplaceResources(stub, resources, out).empty()) return 1;
    stub = out;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || stub.empty() || std::fwrite(stub.data(), 1, stub.size(), out) != stub.size()) return 1;
  return std::fclose(out) == 0 ? 0 : 1;
}
