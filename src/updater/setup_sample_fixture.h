#pragma once

// The sample setup programs that testdata/make_setup_samples builds, and the places in
// them that the tests edit.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/buffered_reader.h"
#include "base/digest.h"
#include "base/zip_fixture.h"
#include "updater/release_manifest.h"

namespace talvek {

inline std::string readSetupSample(std::string_view name) {
  const std::string path = std::string(TALVEK_SETUP_SAMPLES) + "/" + std::string(name) + ".exe";
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(file), {}};
}

template <class T>
T peek(const std::string& bytes, std::size_t at) {
  return loadLittleEndian<T>(bytes.data() + at);
}

using zipFixture::poke;

// The signed description of a release whose transport carries setup.
inline releaseInfo signedSetupRelease(const std::string& format, const std::string& setup,
                                      const std::string& transport, std::string version = "6.6.0") {
  return {.format = format,
          .setupSHA256 = sha256Hex(setup),
          .setupBytes = std::int64_t(setup.size()),
          .version = std::move(version),
          .sha256 = sha256Hex(transport),
          .bytes = std::int64_t(transport.size())};
}

// Offsets of a sample's headers and resources, found the way a loader finds them.
struct setupSampleLayout {
  std::size_t header = 0;       // "PE\0\0"
  std::size_t directories = 0;  // the optional header's data directories
  std::size_t sectionTable = 0;
  std::size_t sections = 0;
  std::size_t resourceSection = 0;  // the header of the section holding the resources
  std::size_t resources = 0;        // the root resource directory

  explicit setupSampleLayout(const std::string& bytes) {
    header = peek<std::uint32_t>(bytes, 0x3C);
    const bool plus = peek<std::uint16_t>(bytes, header + 24) == 0x020B;
    directories = header + 24 + (plus ? 112 : 96);
    sectionTable = header + 24 + peek<std::uint16_t>(bytes, header + 20);
    sections = peek<std::uint16_t>(bytes, header + 6);
    const auto address = peek<std::uint32_t>(bytes, directories + 16);
    for (std::size_t i = 0; i < sections; ++i) {
      const std::size_t section = sectionTable + 40 * i;
      const auto start = peek<std::uint32_t>(bytes, section + 12);
      if (address >= start && address - start < peek<std::uint32_t>(bytes, section + 16)) {
        resourceSection = section;
        resources = peek<std::uint32_t>(bytes, section + 20) + (address - start);
      }
    }
  }

  // The entry `index` of the directory at `directory` (relative to the root).
  std::size_t entry(std::size_t directory, std::size_t index) const {
    return resources + directory + 16 + 8 * index;
  }

  // The target of an entry without its subdirectory bit.
  static std::size_t below(const std::string& bytes, std::size_t entry) {
    return peek<std::uint32_t>(bytes, entry + 4) & 0x7FFFFFFF;
  }

  // The first language entry of the version resource, the last of the root entries.
  std::size_t languageEntry(const std::string& bytes) const {
    const std::size_t roots =
        peek<std::uint16_t>(bytes, resources + 12) + peek<std::uint16_t>(bytes, resources + 14);
    const auto names = below(bytes, entry(0, roots - 1));
    return entry(below(bytes, entry(names, 0)), 0);
  }

  // The data entry of the first language.
  std::size_t dataEntry(const std::string& bytes) const {
    return resources + peek<std::uint32_t>(bytes, languageEntry(bytes) + 4);
  }
};

// The header of the first version resource block whose key is `key`.
inline std::size_t setupBlockOffset(const std::string& bytes, std::u16string_view key) {
  std::string pattern;
  for (char16_t unit : key) {
    pattern += static_cast<char>(unit & 0xFF);
    pattern += static_cast<char>(unit >> 8);
  }
  pattern += std::string(2, '\0');
  const auto found = bytes.find(pattern);
  EXPECT_NE(found, std::string::npos);
  return found - 6;
}

}  // namespace talvek
