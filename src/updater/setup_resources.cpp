/*
 * Walks the headers and resource directory of a Windows program held in memory and returns its
 * version resources as views into those bytes. readHeaders validates the program and records its
 * section table and resource directory in an executable, which fileOffset then uses to turn image
 * addresses into file offsets. resourceTree reads the directory by offsets from its root, and the
 * walk goes down three levels: type, name and language. A wrong file is refused, while a prefix
 * that ends too early gives setupIncompleteError. The views last only as long as the caller's
 * prefix.
 */
#include "updater/setup_resources.h"

#include <optional>

#include "updater/setup_parser.h"

namespace talvek {
namespace {

constexpr std::uint16_t machineI386 = 0x014C;
constexpr std::uint16_t machineAMD64 = 0x8664;
constexpr std::uint16_t magicPE32 = 0x010B;
constexpr std::uint16_t magicPE32Plus = 0x020B;
constexpr std::uint16_t subsystemWindowsGUI = 2;
constexpr std::int64_t sectionLimit = 32;
constexpr std::int64_t sectionHeaderLength = 40;
constexpr std::uint32_t resourceDataDirectory = 2;
constexpr std::int64_t directoryHeaderLength = 16;
constexpr std::int64_t directoryEntryLength = 8;
// With 8 bytes an entry and the 16-byte header, one directory takes at most 2064 bytes.
constexpr std::int64_t directoryEntryLimit = 256;
constexpr std::int64_t dataEntryLength = 16;
constexpr std::uint32_t versionType = 16;
// In an entry's id this bit marks a name instead of a number; in its target it marks a
// subdirectory instead of a data entry.
constexpr std::uint32_t highBit = 0x80000000u;
constexpr std::uint32_t minimumVersionLength = 52;
constexpr std::uint32_t maximumVersionLength = 65536;
constexpr std::string_view signatureText = "Inno Setup";

// The parts of the headers the resource walk needs.
struct executable {
  std::string_view bytes;
  // The size of the whole file, which may be larger than bytes; fileOffset needs both to tell a
  // bad range from one not read yet.
  std::int64_t size = 0;
  std::int64_t sectionTable = 0;
  std::int64_t sections = 0;
  std::int64_t resources = 0;  // file offset of the resource directory
  std::int64_t resourceSize = 0;
};

// The file offset of the address range held by exactly one section.
result<std::int64_t> fileOffset(const executable& image, std::uint32_t address,
                                std::uint32_t length) {
  // Stays empty until a section matches, so that no match and a second match can both be refused.
  std::optional<std::int32_t> offset;
  for (std::int64_t i = 0; i < image.sections; ++i) {
    const std::int64_t header = image.sectionTable + sectionHeaderLength * i;
    auto virtualAddress = setupField<std::uint32_t>(image.bytes, header + 12);
    if (!virtualAddress) return fail(virtualAddress.error());
    auto rawSize = setupField<std::uint32_t>(image.bytes, header + 16);
    if (!rawSize) return fail(rawSize.error());
    auto rawOffset = setupField<std::uint32_t>(image.bytes, header + 20);
    if (!rawOffset) return fail(rawOffset.error());
    // The whole range must lie in the section's raw data. With a section at 0x3000, raw size 0x800
    // and raw offset 0x1200, address 0x3100 and length 0x200 give 0x100 + 0x200 = 0x300, which
    // fits, and file offset 0x1300. The sum is made in 64 bits so that a huge length cannot wrap
    // past the test.
    if (address < *virtualAddress ||
        std::uint64_t{address - *virtualAddress} + length > std::uint64_t{*rawSize})
      continue;
    // Sections that overlap would make the answer depend on their order, so a second match is
    // refused.
    if (offset) return refuseSetup();
    offset = static_cast<std::int32_t>(*rawOffset + (address - *virtualAddress));
  }
  // An offset of 2^31 or more has turned negative in the cast above and is refused here.
  if (!offset || *offset < 0) return refuseSetup();
  if (*offset + std::int64_t{length} > image.size) return refuseSetup();
  // The range lies in the file but beyond the bytes at hand: in a file of 3000000 bytes with a
  // prefix of 2097152, data at 2500000 ends up here.
  if (*offset + std::int64_t{length} > static_cast<std::int64_t>(image.bytes.size()))
    return fail(setupIncompleteError);
  return *offset;
}

// Checks the headers of a graphical x86 or x64 program and finds its resource
// directory: the file offset and size of data directory 2.
result<executable> readHeaders(std::string_view prefix, std::int64_t size) {
  const auto length = static_cast<std::int64_t>(prefix.size());
  if (size < setupMinimumSize || size > setupMaximumSize || length > setupPrefixLimit)
    return refuseSetup();
  if (length < 2) return fail(setupIncompleteError);
  // Tested as soon as two bytes are there, so a file of another kind is refused at once instead of
  // being reported as incomplete.
  if (prefix.substr(0, 2) != "MZ") return refuseSetup();
  if (length < 64) return fail(setupIncompleteError);
  // The 32 bits at 0x3C hold the offset of the PE header. Read as signed, a value with the top bit
  // set is negative and fails the next test.
  const auto header =
      static_cast<std::int32_t>(loadLittleEndian<std::uint32_t>(prefix.data() + 0x3C));
  if (header < 64) return refuseSetup();
  // The four signature bytes must be in the prefix; length is at least 64 here, so the subtraction
  // stays positive.
  if (header > length - 4) return fail(setupIncompleteError);
  if (prefix.substr(static_cast<std::size_t>(header), 4) != std::string_view("PE\0\0", 4))
    return refuseSetup();

  auto machine = setupField<std::uint16_t>(prefix, header + 4);
  if (!machine) return fail(machine.error());
  if (*machine != machineI386 && *machine != machineAMD64) return refuseSetup();
  auto sections = setupField<std::uint16_t>(prefix, header + 6);
  if (!sections) return fail(sections.error());
  auto optionalLength = setupField<std::uint16_t>(prefix, header + 20);
  if (!optionalLength) return fail(optionalLength.error());
  auto magic = setupField<std::uint16_t>(prefix, header + 24);
  if (!magic) return fail(magic.error());
  // The two optional header layouts differ in length before the data directories, so later offsets
  // are built from this value.
  std::int64_t directories;  // offset of the data directories in the optional header
  if (*magic == magicPE32) {
    directories = 96;
  } else if (*magic == magicPE32Plus) {
    directories = 112;
  } else {
    return refuseSetup();
  }
  // Directory 2 takes bytes 16 to 23 of the data directories, so the optional header must reach 24
  // bytes past their start: 120 for PE32 and 136 for PE32+.
  if (*sections == 0 || *sections > sectionLimit || *optionalLength < directories + 24)
    return refuseSetup();
  auto subsystem = setupField<std::uint16_t>(prefix, header + 92);
  if (!subsystem) return fail(subsystem.error());
  if (*subsystem != subsystemWindowsGUI) return refuseSetup();
  // The count stands in the four bytes just before the data directories, and must be at least 3
  // for directory 2 to exist.
  auto directoryCount = setupField<std::uint32_t>(prefix, header + directories + 20);
  if (!directoryCount) return fail(directoryCount.error());
  if (*directoryCount <= resourceDataDirectory) return refuseSetup();

  executable image{
      .bytes = prefix,
      .size = size,
      .sectionTable = header + 24 + *optionalLength,
      .sections = *sections,
  };
  // The whole table must be in the prefix before fileOffset walks it. With the PE header at 128,
  // an optional header of 224 bytes and 5 sections, the table runs from 376 to 576.
  if (image.sectionTable + sectionHeaderLength * image.sections > length)
    return fail(setupIncompleteError);
  auto address = setupField<std::uint32_t>(prefix, header + directories + 40);
  if (!address) return fail(address.error());
  auto extent = setupField<std::uint32_t>(prefix, header + directories + 44);
  if (!extent) return fail(extent.error());
  if (*address == 0 || *extent < directoryHeaderLength || *extent > setupPrefixLimit)
    return refuseSetup();
  // Needs the section fields of image set above. Its success also means that the whole resource
  // directory lies in the prefix.
  auto offset = fileOffset(image, *address, *extent);
  if (!offset) return fail(offset.error());
  image.resources = *offset;
  image.resourceSize = *extent;
  return image;
}

// One resource directory: the file offset of its first entry and the number of entries.
struct directory {
  std::int64_t entries = 0;
  std::int64_t count = 0;
};

struct entry {
  std::uint32_t id = 0;
  std::uint32_t target = 0;
};

class resourceTree {
 public:
  resourceTree(std::string_view bytes, std::int64_t root, std::int64_t size)
      : bytes_(bytes), root_(root), size_(size) {}

  // The directory at `offset` from the root, which must lie inside the resource data.
  result<directory> at(std::int64_t offset) const {
    // Offsets come from the file, so the fixed header is checked against the resource size before
    // its counts are read.
    if (offset < 0 || offset + directoryHeaderLength > size_) return refuseSetup();
    auto named = setupField<std::uint16_t>(bytes_, root_ + offset + 12);
    if (!named) return fail(named.error());
    auto numeric = setupField<std::uint16_t>(bytes_, root_ + offset + 14);
    if (!numeric) return fail(numeric.error());
    // Named and numeric entries stand in one array, so both counts are needed to cover it.
    const std::int64_t count = std::int64_t{*named} + *numeric;
    if (count > directoryEntryLimit ||
        offset + directoryHeaderLength + directoryEntryLength * count > size_)
      return refuseSetup();
    return directory{root_ + offset + directoryHeaderLength, count};
  }

  // Does not check i; callers pass a directory that at() returned and an index below its count.
  result<entry> read(const directory& d, std::int64_t i) const {
    auto id = setupField<std::uint32_t>(bytes_, d.entries + directoryEntryLength * i);
    if (!id) return fail(id.error());
    auto target = setupField<std::uint32_t>(bytes_, d.entries + directoryEntryLength * i + 4);
    if (!target) return fail(target.error());
    return entry{*id, *target};
  }

  std::int64_t root() const { return root_; }
  std::int64_t size() const { return size_; }

 private:
  std::string_view bytes_;
  std::int64_t root_;
  std::int64_t size_;
};

// The subdirectory of the one entry of `d` whose id is the version resource type.
result<std::uint32_t> versionDirectory(const resourceTree& tree, const directory& d) {
  std::optional<std::uint32_t> target;
  std::size_t matches = 0;
  for (std::int64_t i = 0; i < d.count; ++i) {
    auto e = tree.read(d, i);
    if (!e) return fail(e.error());
    // A named entry has the high bit set in its id and therefore cannot equal 16.
    if (e->id != versionType) continue;
    ++matches;
    target = e->target;
  }
  // The count is tested first, as target is empty when nothing matched. The one match must lead to
  // a subdirectory.
  if (matches != 1 || !(*target & highBit)) return refuseSetup();
  return *target & ~highBit;
}

// Adds the version resource of one language level entry to `blobs`.
status collectVersion(const executable& image, const resourceTree& tree, const entry& language,
                      std::vector<std::string_view>& blobs) {
  // The language must be a number, and its target a data entry, because the walk ends at this
  // level.
  if ((language.id & highBit) || (language.target & highBit)) return refuseSetup();
  if (std::int64_t{language.target} + dataEntryLength > tree.size()) return refuseSetup();
  const std::int64_t data = tree.root() + language.target;
  // Unlike the targets in the tree, this is an image address and not an offset from the root, so
  // it has to go through fileOffset.
  auto address = setupField<std::uint32_t>(image.bytes, data);
  if (!address) return fail(address.error());
  auto length = setupField<std::uint32_t>(image.bytes, data + 4);
  if (!length) return fail(length.error());
  auto reserved = setupField<std::uint32_t>(image.bytes, data + 12);
  if (!reserved) return fail(reserved.error());
  if (*length < minimumVersionLength || *length > maximumVersionLength) return refuseSetup();
  // Tested before adding, so 16 resources are accepted and the 17th refuses the file.
  if (blobs.size() == setupResourceLimit) return refuseSetup();
  if (*reserved != 0) return refuseSetup();
  auto offset = fileOffset(image, *address, *length);
  if (!offset) return fail(offset.error());
  // fileOffset has shown that the range ends inside the bytes, so substr neither throws nor
  // shortens the view.
  blobs.push_back(image.bytes.substr(static_cast<std::size_t>(*offset), *length));
  return {};
}

}  // namespace

result<std::vector<std::string_view>> setupVersionResources(std::string_view prefix,
                                                            std::int64_t size) {
  auto image = readHeaders(prefix, size);
  if (!image) return fail(image.error());
  const resourceTree tree(prefix, image->resources, image->resourceSize);

  auto root = tree.at(0);
  if (!root) return fail(root.error());
  auto names = versionDirectory(tree, *root);
  if (!names) return fail(names.error());
  auto nameLevel = tree.at(*names);
  if (!nameLevel) return fail(nameLevel.error());

  std::vector<std::string_view> blobs;
  // Languages of all names go into one list, so the limit in collectVersion holds for the file as
  // a whole.
  for (std::int64_t i = 0; i < nameLevel->count; ++i) {
    auto name = tree.read(*nameLevel, i);
    if (!name) return fail(name.error());
    // Only numeric names are accepted, and each must lead to a language directory.
    if ((name->id & highBit) || !(name->target & highBit)) return refuseSetup();
    auto languages = tree.at(name->target & ~highBit);
    if (!languages) return fail(languages.error());
    for (std::int64_t j = 0; j < languages->count; ++j) {
      auto language = tree.read(*languages, j);
      if (!language) return fail(language.error());
      if (auto added = collectVersion(*image, tree, *language, blobs); !added)
        return fail(added.error());
    }
  }
  // A name or language directory may have no entries, which the loops pass over without an error.
  if (blobs.empty()) return refuseSetup();
  if (prefix.find(signatureText) == std::string_view::npos) return refuseSetup();
  return blobs;
}

}  // namespace talvek
