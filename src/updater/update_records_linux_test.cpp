/*
 * Tests the record functions against things Linux lets a test arrange: symbolic links, a writer
 * killed by a signal, a file size limit, a folder without write permission and file modes. Work
 * that would harm the test process itself runs in a forked child, which reports through its exit
 * status. After an interrupted or failed write, the tests look both at the record and at the names
 * left in the folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/platform_fixture.h"
#include "updater/update_records.h"
#include "updater/update_records_fixture.h"

namespace talvek {
namespace {

using platform::readBytes;
using platform::testFolder;
using platform::writeBytes;

TEST(UpdateRecordsLinux, LinksAreRefusedAnywhereOnThePath) {
  testFolder folder;
  std::filesystem::create_directories(folder / "real" / "below");
  std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
  writeBytes(folder / "real" / "record.json", "{\"dark\":true}");
  std::filesystem::create_symlink(folder / "real" / "record.json", folder / "record.json");

  // The second path is a real folder below a link, so only the walk through its parents can refuse
  // it.
  for (auto path : {folder / "linked", folder / "linked" / "below"}) {
    auto safe = updateSafeDirectory(path);
    ASSERT_FALSE(safe) << path;
    EXPECT_EQ(safe.error().text, "Linked update folders are not allowed.");
  }
  EXPECT_FALSE(writeUpdateJSON(folder / "linked" / "record.json", {{"dark", false}}));
  EXPECT_EQ(readBytes(folder / "real" / "record.json"), "{\"dark\":true}");

  bool dark = false;
  EXPECT_FALSE(readUpdateJSON(folder / "record.json", {{"dark", dark}}));
  // The target says true, so a value still false shows that the link was not followed.
  EXPECT_FALSE(dark);
}

// Runs work in a child process and returns its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& work) {
  pid_t child = ::fork();
  // _exit leaves out the exit handlers and buffered output inherited from the test process, which
  // would otherwise run or appear twice.
  if (child == 0) ::_exit(work());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::size_t temporaryFiles(const testFolder& folder) {
  std::size_t found = 0;
  for (const auto& name : folder.names())
    if (name.starts_with("metadata-") && name.ends_with(".tmp")) ++found;
  return found;
}

TEST(UpdateRecordsLinux, AWriterKilledAtAnyMomentLeavesAWholeRecord) {
  testFolder folder;
  auto path = folder / "record.json";
  // A complete record exists before the first kill, so even a writer that finished nothing leaves
  // something whole to read.
  ASSERT_TRUE(writeUpdateJSON(path, largeRecord('a')));
  for (int round = 0; round < 20; ++round) {
    pid_t child = ::fork();
    if (child == 0) {
      // Far more writes than fit into the wait, so that the signal meets a busy writer; the fill
      // alternates to make a mixture of two records visible.
      for (int i = 0; i < 10000; ++i) (void)writeUpdateJSON(path, largeRecord(i % 2 ? 'a' : 'b'));
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    // Each round waits longer, from 300 microseconds in the first to 32600 in the last, so the
    // kills fall at different points of a write.
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 1700 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped it can no longer change the folder while it is examined.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    auto read = readLargeRecord(path);
    EXPECT_TRUE(read) << "round " << round << ": " << read.error().text;
    // Death between creating and renaming the temporary file leaves that file alone.
    EXPECT_LE(temporaryFiles(folder), 1u) << "round " << round;
    // Clears what the killed writer left, so that the count of the next round starts from zero.
    for (const auto& name : folder.names())
      if (name != "record.json") std::filesystem::remove(folder / name);
  }
}

TEST(UpdateRecordsLinux, AWriteThatFailsMidwayKeepsTheOldRecordAndNoTemporaryFile) {
  testFolder folder;
  auto path = folder / "record.json";
  ASSERT_TRUE(writeUpdateJSON(path, largeRecord('a')));
  // The file size limit makes the write fail after its first 64 KiB.
  int exit = inChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, passing the limit gives the error EFBIG instead of ending the process.
    // The hard limit is lowered as well, which an ordinary process cannot undo, hence the child.
    rlimit limit{65536, 65536};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    auto wrote = writeUpdateJSON(path, largeRecord('b'));
    // Exit status 0 is the expected failure, 1 another outcome of the write and 2 a setup that did
    // not work.
    return !wrote && wrote.error().code == EFBIG ? 0 : 1;
  });
  EXPECT_EQ(exit, 0);
  EXPECT_TRUE(readLargeRecord(path));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});
}

TEST(UpdateRecordsLinux, AReadOnlyFolderKeepsTheOldRecord) {
  testFolder folder;
  auto path = folder / "record.json";
  ASSERT_TRUE(writeUpdateJSON(path, {{"dark", true}}));
  // Folder mode 0555 still lets anyone enter and read but not create a file. It is lifted again
  // before the results are checked, so that the folder can be cleaned up.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
  // The superuser writes anywhere: the child gives that up for the nobody account.
  int exit = inChild([&] {
    // The group goes first: after setuid the process would no longer have the right to change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    auto wrote = writeUpdateJSON(path, {{"dark", false}});
    return !wrote && wrote.error().code == EACCES ? 0 : 1;
  });
  ::chmod(folder.path().c_str(), 0700);
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(readBytes(path), R"({"dark":true})");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});
}

TEST(UpdateRecordsLinux, RecordsArePrivateToTheirOwner) {
  testFolder folder;
  ASSERT_TRUE(writeUpdateJSON(folder / "record.json", {{"dark", true}}));
  struct stat info;
  ASSERT_EQ(::stat((folder / "record.json").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

}  // namespace
}  // namespace talvek
