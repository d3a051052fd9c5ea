/*
 * Tests packagedDocument on real files: a test writes its own interface.fpk under a temporary root
 * and checks the text or failure that comes back.
 */
#include "package/interface_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/deflate_fixture.h"
#include "base/gzip_reader.h"

namespace talvek {
namespace {
namespace fs = std::filesystem;

class InterfaceDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test runs at the same time out of each other's folders.
    root =
        fs::temp_directory_path() / ("talvek-interface-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "_internal");
  }
  void TearDown() override {
    std::error_code ec;
    // With an error code, a failed removal does not throw out of the teardown.
    fs::remove_all(root, ec);
  }
  void writePackageFile(const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // file is read. A second call replaces the content.
    std::ofstream(root / "_internal" / "interface.fpk", std::ios::binary) << bytes;
  }
  static std::string gzip(const std::string& document) { return deflateBytes(document, 31); }
  // A document of exactly size bytes that holds the marker.
  static std::string documentOf(std::size_t size) {
    std::string document = "<html>TALVEKDraftSafety";
    // resize also cuts: a size below 23 would lose part of the marker.
    document.resize(size, ' ');
    return document;
  }

  fs::path root;
};

TEST_F(InterfaceDocument, SizeBoundIsBelowTwoMebibytes) {
  writePackageFile(gzip(documentOf(packagedDocumentLimit - 1)));
  auto document = packagedDocument(root);
  ASSERT_TRUE(document) << document.error().text;
  EXPECT_EQ(document->size(), packagedDocumentLimit - 1);

  // One byte more, with the marker still present, so the size alone decides.
  writePackageFile(gzip(documentOf(packagedDocumentLimit)));
  document = packagedDocument(root);
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().text, "The packaged interface is invalid.");
}

TEST_F(InterfaceDocument, RefusesWhatIsNotACompleteInterface) {
  struct row {
    const char* what;
    std::string bytes;
    std::string error;
  };
  const std::string good = gzip("<html>TALVEKDraftSafety</html>");
  // Flipping a checksum bit leaves the compressed data and the stored length intact, so the error
  // can come only from the checksum comparison.
  std::string badChecksum = good;
  badChecksum[badChecksum.size() - 8] ^= 1;  // the CRC-32 in the member trailer
  // The row that is not gzip holds the marker in plain text, so finding the marker in the raw file
  // must not be enough.
  const row rows[] = {
      {"no marker", gzip("<html>draft</html>"), "The packaged interface is invalid."},
      {"not gzip", "<html>TALVEKDraftSafety</html>", gzipHeaderError},
      {"checksum", badChecksum, gzipChecksumError},
  };
  for (const auto& r : rows) {
    writePackageFile(r.bytes);
    auto document = packagedDocument(root);
    ASSERT_FALSE(document) << r.what;
    EXPECT_EQ(document.error().text, r.error) << r.what;
  }

  fs::remove(root / "_internal" / "interface.fpk");
  // No text is compared, as the error for a missing file comes from the platform layer.
  EXPECT_FALSE(packagedDocument(root));
}

TEST_F(InterfaceDocument, MembersReadAsOneDocument) {
  // The marker is split across the two members.
  writePackageFile(gzip("<html>TALVEKDraft") + gzip("Safety</html>"));
  // Succeeds only if both members are joined before the marker is searched for.
  auto document = packagedDocument(root);
  ASSERT_TRUE(document) << document.error().text;
  EXPECT_EQ(*document, "<html>TALVEKDraftSafety</html>");
}

}  // namespace
}  // namespace talvek
