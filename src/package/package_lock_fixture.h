/*
 * Creates a package folder with a random name under the system's temporary directory, lists its
 * single file in a manifest and has it verified, so a test body starts with the lock held. A test
 * may call releasePackageLocks itself to compare behaviour with and without it.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/digest.h"
#include "package/package_integrity.h"

namespace talvek {

// A one-file package verified and locked for the life of the fixture.
class LockedPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("talvek-locked-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "_internal");
    // The temporary stream closes at the end of this statement, so the content is on file before
    // verification reads it.
    std::ofstream(locked(), std::ios::binary) << content;
    digest = sha256Hex(content);
    // The entry's sha256 is a view into digest, so digest must not change while manifest is in
    // use.
    manifest = {{"_internal/core.fpk", digest, static_cast<std::int64_t>(content.size())}};
    ASSERT_TRUE(verifyPackageAgainst(root, manifest, true, false));
  }

  void TearDown() override {
    // Locks go first, since Windows refuses to delete a file they hold.
    releasePackageLocks();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path locked() const { return root / "_internal" / "core.fpk"; }

  std::string readBack() const {
    std::ifstream in(locked(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::string content = "engine module archive";
  std::filesystem::path root;
  std::string digest;
  std::vector<manifestEntry> manifest;
};

}  // namespace talvek
