/*
 * Runs the inspection on sample setup programs, either as they are or with a few bytes changed,
 * and compares the version or the whole error text. A case names a sample, an optional edit and
 * the expected text; runCases passes it to inspect, which loads a fresh copy, applies the edit and
 * calls inspectSetupPrefix. The edits locate their target in the sample's own bytes through the
 * fixture's layout helpers, so offsets are computed when the case runs. Field offsets written as
 * numbers follow the PE format and the version block layout. The last test calls
 * setupVersionResources directly to check where its results point.
 */
#include "updater/setup_prefix.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "updater/setup_parser.h"
#include "updater/setup_resources.h"
#include "updater/setup_sample_fixture.h"

namespace talvek {
namespace {

// Expected when the bytes are present but their content or a limit is not acceptable.
const std::string chooseText = std::string("Invalid TALVEK POS setup: ") + setupChooseError;
// Expected when the prefix ends before a structure that the inspection needs.
const std::string incompleteText = std::string("Invalid TALVEK POS setup: ") + setupIncompleteError;

std::string invalid(const char* message) {
  return std::string("Invalid TALVEK POS setup: ") + message;
}

// The prefix and declared size given to the inspection; an edit may change both.
struct setupInput {
  std::string bytes;
  // May exceed the length of `bytes`: the prefix can be just the beginning of the program.
  std::int64_t size = 0;
};

using setupEdit = std::function<void(setupInput&)>;

struct sampleCase {
  const char* sample;
  const char* what;
  // An empty function leaves the sample as it is.
  setupEdit edit;
  std::string expected;  // a version, or the whole error text
};

// Returns the version or the error text in one string, so a case can expect either with the same
// comparison.
std::string inspect(const sampleCase& c) {
  setupInput input{readSetupSample(c.sample)};
  // Set before the edit, so that an edit can override it. One that only shortens `bytes` leaves
  // the full size declared, which is how a cut prefix differs from a small program.
  input.size = static_cast<std::int64_t>(input.bytes.size());
  if (c.edit) c.edit(input);
  auto version = inspectSetupPrefix(input.bytes, input.size);
  if (version) {
    EXPECT_FALSE(version->empty());
    return *version;
  }
  return version.error().text;
}

void runCases(const std::vector<sampleCase>& cases) {
  for (const auto& c : cases) {
    // Names the sample and the case in a failure message, as many cases use the same sample.
    SCOPED_TRACE(std::string(c.sample) + ": " + c.what);
    EXPECT_EQ(inspect(c), c.expected);
  }
}

TEST(InspectSetupPrefix, ReadsTheVersionOfSetupsBuiltByTheResourceCompiler) {
  // The samples run unedited. The accepted text forms follow the version rule: a fourth part ".0"
  // and trailing spaces are dropped before the comparison.
  runCases({
      {"gui-x86", "PE32", {}, "6.6.0"},
      {"gui-x64", "PE32+", {}, "6.6.0"},
      {"two-languages", "two languages, one version", {}, "6.6.0"},
      {"languages-16", "sixteen languages", {}, "6.6.0"},
      {"text-three-parts", "FileVersion 6.6.0", {}, "6.6.0"},
      {"text-space", "FileVersion 6.6.0.0 with a trailing space", {}, "6.6.0"},
      {"name-spaces", "ProductName with trailing spaces", {}, "6.6.0"},
      {"two-tables", "the same keys in two string tables", {}, "6.6.0"},
      {"strings-256", "a string table of 256 values", {}, "6.6.0"},
      {"fixed-largest", "the largest version numbers", {}, "65535.65535.65535"},
      {"with-data", "another resource type beside the version", {}, "6.6.0"},
  });
}

TEST(InspectSetupPrefix, RefusesSetupsThatAreNotThisProductsOrStateAnotherVersion) {
  // Most of these samples parse well and are refused for what they state. The table of 257 values
  // is different: it breaks the parser's child limit and so keeps the parser's own message.
  runCases({
      {"console-x64", "console subsystem, PE32+", {}, chooseText},
      {"console-x86", "console subsystem, PE32", {}, chooseText},
      {"no-signature", "no Inno Setup bytes", {}, chooseText},
      {"two-languages-differ", "two languages, two versions", {}, chooseText},
      {"languages-17", "seventeen languages", {}, chooseText},
      {"text-fourth-part", "FileVersion 6.6.0.1", {}, chooseText},
      {"text-two-parts", "FileVersion 6.6", {}, chooseText},
      {"product-text-differs", "ProductVersion 6.6.1", {}, chooseText},
      {"fixed-fourth-part", "fixed version 6.6.0.1", {}, chooseText},
      {"fixed-differ", "fixed product version 6.7.0", {}, chooseText},
      {"name-lower-case", "ProductName in lower case", {}, chooseText},
      {"description-empty", "empty FileDescription", {}, chooseText},
      {"named", "a named version resource", {}, chooseText},
      {"strings-257", "a string table of 257 values", {}, invalid(setupBlockCountError)},
  });
}

setupEdit truncate(std::function<std::size_t(const std::string&)> length) {
  // `length` is called on the sample's bytes during the edit, so a cut can be placed relative to a
  // structure. The declared size stays.
  return [length](setupInput& in) { in.bytes.resize(length(in.bytes)); };
}

// Name T explicitly at the call: it sets the width of the field written, which a plain literal
// such as 0 would make an int.
template <class T>
setupEdit pokeAt(std::function<std::size_t(const std::string&)> where, T value) {
  return [where, value](setupInput& in) { poke<T>(in.bytes, where(in.bytes), value); };
}

// These three work out the layout from the bytes they are given, so one edit can serve samples
// whose headers differ.
std::size_t peHeader(const std::string& b) { return setupSampleLayout(b).header; }
std::size_t directories(const std::string& b) { return setupSampleLayout(b).directories; }
std::size_t dataEntry(const std::string& b) { return setupSampleLayout(b).dataEntry(b); }

TEST(InspectSetupPrefix, SizeLimitsOfTheFileAndThePrefix) {
  // Shifted as a 64-bit number, because 2 to the power of 31 does not fit a positive 32-bit int.
  const std::int64_t twoGiB = std::int64_t{1} << 31;
  auto declare = [](std::int64_t size) { return [size](setupInput& in) { in.size = size; }; };
  // Grows bytes and declared size together, so the upper limit of the prefix is tested without a
  // mismatch between the two. The zeros appended after the program do not change the result.
  auto padTo = [](std::size_t length) {
    return [length](setupInput& in) {
      in.bytes.resize(length, '\0');
      in.size = static_cast<std::int64_t>(length);
    };
  };
  // Two bytes are enough to tell the size check from the later ones: 1023 declared bytes are
  // refused outright, while 1024 pass and the inspection then runs out of prefix.
  auto stub = [](std::int64_t size) {
    return [size](setupInput& in) {
      in.bytes = "MZ";
      in.size = size;
    };
  };
  runCases({
      {"gui-x64", "declared 1023 bytes", stub(1023), chooseText},
      {"gui-x64", "declared 1024 bytes", stub(1024), incompleteText},
      {"gui-x64", "declared 2 GiB", declare(twoGiB), "6.6.0"},
      {"gui-x64", "declared 2 GiB and a byte", declare(twoGiB + 1), chooseText},
      {"gui-x64", "declared -1 bytes", declare(-1), chooseText},
      {"gui-x64", "a 2 MiB prefix", padTo(2 << 20), "6.6.0"},
      {"gui-x64", "a 2 MiB prefix and a byte", padTo((2 << 20) + 1), chooseText},
      {"gui-x64", "declared smaller than the resources' end",
       [](setupInput& in) {
         // The prefix still holds the whole resource; only the declared size now ends inside it.
         // The result is therefore a refusal and not an incomplete prefix.
         in.size = static_cast<std::int64_t>(setupBlockOffset(in.bytes, u"ProductName"));
       },
       chooseText},
  });
}

TEST(InspectSetupPrefix, ExecutableHeaderFaults) {
  // The header offset is stored at 0x3C. From the PE header, the machine is at 4, the section
  // count at 6, the optional header's size at 20 and its magic at 24. The data directories start
  // 112 bytes into a PE32+ optional header and 96 into a PE32 one. The resource entry is the third
  // of 8 bytes, so it ends 24 bytes further on and 23 is one too few; a directory count of 2
  // leaves it out as well.
  runCases({
      {"gui-x64", "empty prefix", truncate([](auto&) { return 0; }), incompleteText},
      {"gui-x64", "one byte", truncate([](auto&) { return 1; }), incompleteText},
      {"gui-x64", "not MZ", pokeAt<std::uint8_t>([](auto&) { return 1; }, 'Y'), chooseText},
      {"gui-x64", "63 bytes", truncate([](auto&) { return 63; }), incompleteText},
      {"gui-x64", "header offset 63", pokeAt<std::uint32_t>([](auto&) { return 0x3C; }, 63),
       chooseText},
      {"gui-x64", "negative header offset",
       pokeAt<std::uint32_t>([](auto&) { return 0x3C; }, 0x80000000u), chooseText},
      {"gui-x64", "header offset beyond the prefix",
       [](setupInput& in) { poke<std::uint32_t>(in.bytes, 0x3C, in.bytes.size()); },
       incompleteText},
      {"gui-x64", "header offset 3 bytes before the end",
       [](setupInput& in) { poke<std::uint32_t>(in.bytes, 0x3C, in.bytes.size() - 3); },
       incompleteText},
      {"gui-x64", "prefix ends after the PE signature",
       truncate([](auto& b) { return peHeader(b) + 4; }), incompleteText},
      {"gui-x64", "no PE signature",
       pokeAt<std::uint8_t>([](auto& b) { return peHeader(b) + 2; }, 1), chooseText},
      {"gui-x64", "ARM machine",
       pokeAt<std::uint16_t>([](auto& b) { return peHeader(b) + 4; }, 0x01C4), chooseText},
      {"gui-x86", "ROM magic",
       pokeAt<std::uint16_t>([](auto& b) { return peHeader(b) + 24; }, 0x0107), chooseText},
      {"gui-x64", "PE32 magic on a PE32+ header",
       pokeAt<std::uint16_t>([](auto& b) { return peHeader(b) + 24; }, 0x010B), chooseText},
      {"gui-x64", "no sections", pokeAt<std::uint16_t>([](auto& b) { return peHeader(b) + 6; }, 0),
       chooseText},
      {"gui-x64", "33 sections", pokeAt<std::uint16_t>([](auto& b) { return peHeader(b) + 6; }, 33),
       chooseText},
      {"gui-x64", "optional header too short for the resource directory",
       pokeAt<std::uint16_t>([](auto& b) { return peHeader(b) + 20; }, 112 + 23), chooseText},
      {"gui-x86", "optional header too short for the resource directory",
       pokeAt<std::uint16_t>([](auto& b) { return peHeader(b) + 20; }, 96 + 23), chooseText},
      {"gui-x64", "two data directories",
       pokeAt<std::uint32_t>([](auto& b) { return directories(b) - 4; }, 2), chooseText},
      {"gui-x64", "prefix cut inside the section table", truncate([](auto& b) {
         // A section header takes 40 bytes, so this cuts off the last byte of the last one.
         setupSampleLayout l(b);
         return l.sectionTable + 40 * l.sections - 1;
       }),
       incompleteText},
      {"gui-x86", "prefix ends with the section table", truncate([](auto& b) {
         // The table is complete here, but the resources it leads to are not in the prefix, so the
         // message is the same as for a cut table.
         setupSampleLayout l(b);
         return l.sectionTable + 40 * l.sections;
       }),
       incompleteText},
  });
}

TEST(InspectSetupPrefix, ResourceRangeFaults) {
  // Offsets from the first data directory: the third entry holds the resource address at 16 and
  // its size at 20.
  auto resourceField = [](std::size_t offset) {
    return [offset](const std::string& b) { return directories(b) + offset; };
  };
  // Gives two sections the same address range, so an address in the resources no longer belongs to
  // one section alone.
  auto overlap = [](setupInput& in) {
    setupSampleLayout l(in.bytes);
    // The section before the resources claims their address range as well.
    const auto other = l.resourceSection - 40;
    // In a section header the address is at 12 and the size of the raw data at 16.
    poke(in.bytes, other + 12, peek<std::uint32_t>(in.bytes, l.resourceSection + 12));
    poke(in.bytes, other + 16, peek<std::uint32_t>(in.bytes, l.resourceSection + 16));
  };
  runCases({
      {"gui-x64", "no resource directory", pokeAt<std::uint32_t>(resourceField(16), 0), chooseText},
      {"gui-x64", "resource directory of 15 bytes", pokeAt<std::uint32_t>(resourceField(20), 15),
       chooseText},
      {"gui-x64", "resource directory over 2 MiB",
       pokeAt<std::uint32_t>(resourceField(20), (2 << 20) + 1), chooseText},
      {"gui-x64", "resource directory outside every section",
       pokeAt<std::uint32_t>(resourceField(16), 0x7FFF0000), chooseText},
      {"gui-x64", "resource directory past the section's raw data",
       pokeAt<std::uint32_t>(resourceField(20), 0x10000), chooseText},
      {"gui-x64", "overlapping sections", overlap, chooseText},
      {"gui-x86", "overlapping sections", overlap, chooseText},
      {"gui-x64", "negative file offset",
       [](setupInput& in) {
         setupSampleLayout l(in.bytes);
         // The position of the section's raw data in the file; the value is negative when taken as
         // a signed 32-bit number.
         poke<std::uint32_t>(in.bytes, l.resourceSection + 20, 0x80000000u);
       },
       chooseText},
      {"gui-x64", "prefix cut inside the resource directory",
       truncate([](auto& b) { return setupSampleLayout(b).resources + 8; }), incompleteText},
      {"gui-x64", "prefix cut inside the version resource",
       truncate([](auto& b) { return setupBlockOffset(b, u"ProductName"); }), incompleteText},
  });
}

TEST(InspectSetupPrefix, ResourceDirectoryFaults) {
  // Offset of the sample's language entry: its identifier comes first, and four bytes later the
  // offset of its data entry.
  auto languageEntry = [](const std::string& b) { return setupSampleLayout(b).languageEntry(b); };
  auto resources = [](const std::string& b) { return setupSampleLayout(b).resources; };
  // A resource directory has a 16-byte header with the count of named entries at 12 and of
  // numbered ones at 14; entries of 8 bytes follow. The first root entry thus has its type at 16,
  // where 16 is also the number of the version type, and its offset at 20. Setting the named count
  // to 256 adds to the one numbered entry and makes 257. A data entry holds address, size, code
  // page and a reserved field, 4 bytes each; of these the code page may have another value.
  runCases({
      {"with-data", "two version type entries",
       pokeAt<std::uint32_t>([&](auto& b) { return resources(b) + 16; }, 16), chooseText},
      {"gui-x64", "no version type entry",
       pokeAt<std::uint32_t>([&](auto& b) { return resources(b) + 16; }, 15), chooseText},
      {"gui-x64", "version type entry without subdirectory",
       pokeAt<std::uint32_t>([&](auto& b) { return resources(b) + 20; }, 0x18), chooseText},
      {"gui-x64", "257 root entries",
       pokeAt<std::uint16_t>([&](auto& b) { return resources(b) + 12; }, 256), chooseText},
      {"gui-x64", "root entries past the directory",
       pokeAt<std::uint16_t>([&](auto& b) { return resources(b) + 12; }, 200), chooseText},
      {"gui-x64", "named language", pokeAt<std::uint32_t>(languageEntry, 0x80000409u), chooseText},
      {"gui-x64", "language with a subdirectory",
       [&](setupInput& in) {
         const auto at = languageEntry(in.bytes) + 4;
         // The high bit marks an offset that leads to a subdirectory; the other bits keep their
         // value, so the mark is the only change.
         poke(in.bytes, at, peek<std::uint32_t>(in.bytes, at) | 0x80000000u);
       },
       chooseText},
      {"gui-x64", "data entry past the directory",
       pokeAt<std::uint32_t>([&](auto& b) { return languageEntry(b) + 4; }, 0x7FFFFFF0u),
       chooseText},
      {"gui-x64", "51-byte version resource",
       pokeAt<std::uint32_t>([](auto& b) { return dataEntry(b) + 4; }, 51), chooseText},
      {"gui-x64", "65537-byte version resource",
       pokeAt<std::uint32_t>([](auto& b) { return dataEntry(b) + 4; }, 65537), chooseText},
      {"gui-x64", "reserved field set",
       pokeAt<std::uint32_t>([](auto& b) { return dataEntry(b) + 12; }, 1), chooseText},
      {"gui-x64", "code page set",
       pokeAt<std::uint32_t>([](auto& b) { return dataEntry(b) + 8; }, 7), "6.6.0"},
      {"gui-x64", "version data outside every section",
       pokeAt<std::uint32_t>([](auto& b) { return dataEntry(b); }, 0x7FFF0000), chooseText},
      {"gui-x64", "no language",
       [&](setupInput& in) {
         // The language entry directly follows its directory's 16-byte header, so stepping back 16
         // bytes reaches the start of that header.
         const auto directory = languageEntry(in.bytes) - 16;
         // One 32-bit write clears both 16-bit counts, named and numbered.
         poke<std::uint32_t>(in.bytes, directory + 12, 0);
       },
       chooseText},
  });
}

// The block with `key`, edited in place.
setupEdit editBlock(std::u16string key, std::function<void(std::string&, std::size_t)> edit) {
  // The block is looked up by key when the edit runs, so `edit` receives its offset in the actual
  // sample. Bytes may be overwritten but not inserted, or later offsets would shift.
  return [key, edit](setupInput& in) { edit(in.bytes, setupBlockOffset(in.bytes, key)); };
}

// `field` is the offset in the block's header: 0 for the total length, 2 for the value length, 4
// for the type.
setupEdit blockField(std::u16string key, std::size_t field, std::uint16_t value) {
  return editBlock(key, [field, value](std::string& b, std::size_t at) {
    poke<std::uint16_t>(b, at + field, value);
  });
}

// Shortens the translation block, its parent and their value by four bytes, which
// leaves four bytes after the last child of the whole resource: the translation's
// language (non-zero), or zeros.
setupEdit trailingBytes(bool zero) {
  return [zero](setupInput& in) {
    const auto translation = setupBlockOffset(in.bytes, u"Translation");
    const auto variables = setupBlockOffset(in.bytes, u"VarFileInfo");
    // The block shrinks from 36 to 32 bytes: its header, key and zero unit take 6 + 22 + 2 = 30,
    // aligned to 32, and the value's 4 bytes drop out.
    poke<std::uint16_t>(in.bytes, translation, peek<std::uint16_t>(in.bytes, translation) - 4);
    // The value length must become 0 too, or the value would reach past the shortened block.
    poke<std::uint16_t>(in.bytes, translation + 2, 0);
    // The parent gives up the same four bytes, so they fall to the root. Within this section they
    // would go unnoticed, since the inspection lists the children of the root, the string section
    // and its tables, but not of this one.
    poke<std::uint16_t>(in.bytes, variables, peek<std::uint16_t>(in.bytes, variables) - 4);
    // Offset 32 is where the value used to start.
    if (zero) poke<std::uint32_t>(in.bytes, translation + 32, 0);
  };
}

TEST(InspectSetupPrefix, VersionResourceFaults) {
  // Overwrites the key's units, which start after the 6-byte header, and leaves the zero unit in
  // place. Both keys must have the same length; "FileVersion" and "ProductName" both have 11
  // units, which lets one become a duplicate of the other.
  auto replaceKey = [](std::u16string from, std::u16string to) {
    return editBlock(from, [to](std::string& b, std::size_t at) {
      for (std::size_t i = 0; i < to.size(); ++i) poke<std::uint16_t>(b, at + 6 + 2 * i, to[i]);
    });
  };
  // Edits a 32-bit field of the root's value. It starts at 40, because the header, 15 key units
  // and the zero unit take 6 + 30 + 2 = 38 bytes. The signature is at 0, the file version at 8 and
  // 12, the product version at 16 and 20.
  auto fixedInfo = [](std::size_t field, std::uint32_t value) {
    return editBlock(u"VS_VERSION_INFO", [field, value](std::string& b, std::size_t at) {
      poke<std::uint32_t>(b, at + 40 + field, value);
    });
  };
  // In a version's second word the value 1 sets the fourth part, while 0x00010000 sets the third
  // and turns 6.6.0 into 6.6.1. The 7-character key is given with an explicit length of 8, so that
  // its last unit is written as a zero; the value still starts at 24. A "ProductVersion" block
  // ends inside its key at 34 because header, key and zero unit need 6 + 28 + 2 = 36 bytes.
  runCases({
      {"gui-x64", "another root key", replaceKey(u"VS_VERSION_INFO", u"VS_VERSION_INFX"),
       chooseText},
      {"gui-x64", "root of text type", blockField(u"VS_VERSION_INFO", 4, 1), chooseText},
      {"gui-x64", "root value of 48 bytes", blockField(u"VS_VERSION_INFO", 2, 48), chooseText},
      {"gui-x64", "no fixed-information signature", fixedInfo(0, 0xFEEF04BE), chooseText},
      {"gui-x64", "fixed file version 6.6.0.1", fixedInfo(12, 1), chooseText},
      {"gui-x64", "fixed product version 6.6.0.1", fixedInfo(20, 1), chooseText},
      {"gui-x64", "fixed versions 6.6.0 and 6.6.1", fixedInfo(20, 0x00010000), chooseText},
      {"gui-x64", "no string section", replaceKey(u"StringFileInfo", u"StringFileInfX"),
       chooseText},
      {"gui-x64", "string table key of 7 characters",
       replaceKey(u"040904B0", std::u16string(u"040904B\0", 8)), chooseText},
      {"gui-x64", "string table key not hexadecimal", replaceKey(u"040904B0", u"040904G0"),
       chooseText},
      {"gui-x64", "string table key in lower case", replaceKey(u"040904B0", u"040904b0"), "6.6.0"},
      {"two-tables", "second string table key not hexadecimal",
       replaceKey(u"040904E4", u"04090-E4"), chooseText},
      {"gui-x64", "string value of raw type", blockField(u"ProductName", 4, 0), chooseText},
      {"gui-x64", "string value of length 0", blockField(u"ProductName", 2, 0), chooseText},
      {"gui-x64", "string value without a zero unit",
       editBlock(u"ProductName",
                 [](std::string& b, std::size_t at) {
                   const auto units = peek<std::uint16_t>(b, at + 2);
                   // The value of "ProductName" starts at 32, and its last unit lies 2 * units - 2
                   // bytes further on. Replacing that zero keeps the lengths valid, so the missing
                   // terminator is the only fault.
                   poke<std::uint16_t>(b, at + 32 + 2 * units - 2, u'S');
                 }),
       chooseText},
      {"gui-x64", "the same key twice in one table", replaceKey(u"FileVersion", u"ProductName"),
       chooseText},
      {"gui-x64", "missing ProductName", replaceKey(u"ProductName", u"ProductNamf"), chooseText},
      {"gui-x64", "block of type 2", blockField(u"FileDescription", 4, 2),
       invalid(setupBlockError)},
      {"gui-x64", "block longer than its parent", blockField(u"ProductVersion", 0, 0x400),
       invalid(setupBlockError)},
      {"gui-x64", "block ending inside its key", blockField(u"ProductVersion", 0, 34),
       invalid(setupKeyError)},
      {"gui-x64", "value past its block", blockField(u"ProductVersion", 2, 100),
       invalid(setupValueError)},
      {"gui-x64", "non-zero padding after the last child", trailingBytes(false),
       invalid(setupPaddingError)},
      {"gui-x64", "zero padding after the last child", trailingBytes(true), "6.6.0"},
  });
}

// The results own no bytes, so `bytes` has to outlive them. Checking both ends against its range
// would reveal a resource that had been copied elsewhere.
TEST(InspectSetupPrefix, TheVersionResourcesAreViewsIntoThePrefix) {
  const std::string bytes = readSetupSample("languages-16");
  auto blobs = setupVersionResources(bytes, static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(blobs) << blobs.error().text;
  // The sample holds exactly as many languages as the limit allows, so this also shows that the
  // limit itself is accepted.
  ASSERT_EQ(blobs->size(), setupResourceLimit);
  for (auto blob : *blobs) {
    EXPECT_GE(blob.data(), bytes.data());
    EXPECT_LE(blob.data() + blob.size(), bytes.data() + bytes.size());
    // Reading the root key shows that a view begins at the first byte of its resource, which the
    // range checks alone would not.
    EXPECT_EQ(setupParser(blob).block(0, static_cast<std::int64_t>(blob.size()))->key,
              "VS_VERSION_INFO");
  }
}

}  // namespace
}  // namespace talvek
