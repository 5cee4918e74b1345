// A small 32-bit Windows program file built in memory for the tests of the resource
// rewriting and of qarc media: a code section, the resource tree setup.exe carries (the two
// logos in 16 colours, string 1, the icon group, a manifest) and, when asked, a data section
// after the resources, so that the resource section is not the last one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> BuildTestStub(bool resourcesLast);

// A 4-bit bitmap resource of width x height, every pixel colour index.
std::vector<uint8_t> TestBitmap(int width, int height, uint8_t index);
