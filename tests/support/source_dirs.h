#pragma once

// Folders of the source tree the tests read at run time: the fixture archives and the
// fuzz targets' saved corpus. Named in one configured source, not in defines, so that the
// test sources compile alike in every clone and the compiler cache serves them all.
namespace testsupport {

extern const char* const kTestFilesDir;
extern const char* const kFuzzCorpusDir;

}  // namespace testsupport
