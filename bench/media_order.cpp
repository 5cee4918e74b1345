// How much the order of install.q's table costs setup.exe. setup.exe opens the archive
// once for each of the four files it takes out (mfc30.dll, msvcrt20.dll, install.exe,
// qxuninst.exe, on the Windows NT family) and decodes every entry before the one it
// wants. This packs the same payload twice, with the four first in setup.exe's order (as
// qarc media does) and in name order (as qarc c does for a folder), and measures the
// bytes decoded and the time of the four extractions through the bootstrap's own call.
//
//   media_order PRODUCT_DIR [REPEATS]   PRODUCT_DIR: the product, packed behind the four
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/writer/archive_writer.h"

namespace fs = std::filesystem;

namespace {

const char* const kSetupNames[4] = {"mfc30.dll", "msvcrt20.dll", "install.exe", "qxuninst.exe"};

std::vector<uint8_t> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The four files: sizes of their kind (two libraries, an installer, an uninstaller), from
// the product's own bytes so that they code like real programs.
std::vector<WriterEntry> Payload(const fs::path& product) {
  std::vector<WriterEntry> entries;
  std::vector<uint8_t> pool;
  for (const auto& item : fs::recursive_directory_iterator(product)) {
    if (!item.is_regular_file()) continue;
    WriterEntry entry;
    entry.name = "program\\" + fs::relative(item.path(), product).generic_string();
    std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
    entry.data = ReadWhole(item.path());
    pool.insert(pool.end(), entry.data.begin(), entry.data.end());
    entries.push_back(std::move(entry));
  }
  const size_t sizes[4] = {400000, 250000, 300000, 60000};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    WriterEntry entry;
    entry.name = kSetupNames[i];
    entry.data.assign(pool.begin() + static_cast<std::ptrdiff_t>(at),
                      pool.begin() + static_cast<std::ptrdiff_t>(std::min(pool.size(), at + sizes[i])));
    at = (at + sizes[i]) % (pool.size() / 2);
    entries.push_back(std::move(entry));
  }
  return entries;
}

struct Figures {
  uint64_t decodedBytes = 0;  // entries decoded over the four extractions
  double seconds = 0;         // best of the repeats
  size_t archiveBytes = 0;
};

Figures Measure(std::vector<WriterEntry> entries, const fs::path& folder, int repeats) {
  Figures figures;
  WriterOptions options;
  options.windowBits = 21;
  WriterResult written = WriteArchive(entries, options);
  if (written.status != WriterStatus::kOk) std::exit(1);
  fs::create_directories(folder);
  const std::string archive = (folder / "install.q").string();
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(written.volumes[0].data()),
             static_cast<std::streamsize>(written.volumes[0].size()));
  figures.archiveBytes = written.volumes[0].size();
  for (const char* name : kSetupNames) {
    for (const WriterEntry& entry : entries) {
      figures.decodedBytes += entry.data.size();
      if (Lower(entry.name) == name) break;
    }
  }
  const std::string out = (folder / "out").string();
  fs::create_directories(out);
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : kSetupNames)
      if (ExtractNamedFile(archive.c_str(), out.c_str(), name) != 1) std::exit(2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.seconds = r == 0 ? seconds : std::min(figures.seconds, seconds);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: media_order PRODUCT_DIR [REPEATS]\n");
    return 7;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<WriterEntry> entries = Payload(argv[1]);
  uint64_t total = 0;
  for (const WriterEntry& entry : entries) total += entry.data.size();

  // Name order, as a folder is walked: the product ("program\...") sorts before the four.
  std::vector<WriterEntry> byName = entries;
  std::sort(byName.begin(), byName.end(),
            [](const WriterEntry& a, const WriterEntry& b) { return Lower(a.name) < Lower(b.name); });
  // setup.exe's order: the four first, then the rest as before.
  std::vector<WriterEntry> setupFirst;
  for (const char* name : kSetupNames)
    for (const WriterEntry& entry : byName)
      if (Lower(entry.name) == name) setupFirst.push_back(entry);
  for (const WriterEntry& entry : byName)
    if (std::find(std::begin(kSetupNames), std::end(kSetupNames), Lower(entry.name)) == std::end(kSetupNames))
      setupFirst.push_back(entry);

  const fs::path work = fs::temp_directory_path() / "media_order";
  fs::remove_all(work);
  const Figures named = Measure(byName, work / "by_name", repeats);
  const Figures first = Measure(setupFirst, work / "setup_first", repeats);
  fs::remove_all(work);
  std::printf("payload: %zu files, %llu bytes (the four: %llu)\n", entries.size(),
              static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(400000 + 250000 + 300000 + 60000));
  const Figures* rows[2] = {&named, &first};
  const char* labels[2] = {"name order", "setup.exe's four first"};
  for (int i = 0; i < 2; ++i)
    std::printf("%-24s archive %zu bytes, decoded over the four extractions %llu bytes, %.3f s (best of %d)\n",
                labels[i], rows[i]->archiveBytes,
                static_cast<unsigned long long>(rows[i]->decodedBytes), rows[i]->seconds, repeats);
  std::printf("decode work: %.1fx the bytes, %.1fx the time in name order\n",
              static_cast<double>(named.decodedBytes) / static_cast<double>(first.decodedBytes),
              named.seconds / first.seconds);
  return 0;
}
