/*
 * Checks what the file functions promise on Linux alone: links, FIFOs, flock, permission bits and
 * ownership. Each test works in its own testFolder and compares what the functions report with
 * what stat, lstat or flock say directly. The ownership and sharing tests need a root process and
 * skip otherwise. Sharing is one switch for the whole process, so the tests that turn it on must
 * turn it off again before another test creates files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/handle.h"
#include "platform/os_error.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

// With O_NOFOLLOW the open of a link fails with ELOOP, and lstat then supplies the identity. That
// is why a link counts as success here, with a closed file.
TEST(FileLinux, LinkAtTheLastElementIsReportedNotFollowed) {
  testFolder folder;
  writeBytes(folder / "target", "data");
  std::filesystem::create_directory(folder / "dir");
  writeBytes(folder / "dir" / "inner", "x");
  std::filesystem::create_symlink(folder / "target", folder / "file-link");
  std::filesystem::create_directory_symlink(folder / "dir", folder / "dir-link");
  // The target never exists. Since nothing looks past the link, this too must come back as a link
  // and not as a missing file.
  std::filesystem::create_symlink(folder / "gone", folder / "dangling");

  for (const char* name : {"file-link", "dir-link", "dangling"}) {
    auto opened = openForReadingNoFollow(folder / name);
    ASSERT_TRUE(opened) << name << ": " << opened.error().text;
    EXPECT_EQ(opened->identity.kind, fileKind::link) << name;
    EXPECT_FALSE(opened->handle.isOpen()) << name;
    EXPECT_EQ(pathIdentity(folder / name)->kind, fileKind::link) << name;
  }

  // Only the last element is examined: a linked folder above the file is followed.
  auto inner = openForReadingNoFollow(folder / "dir-link" / "inner");
  ASSERT_TRUE(inner) << inner.error().text;
  EXPECT_EQ(inner->identity.kind, fileKind::regular);
}

// The counterpart for paths the user chose: the data comes from the target, and a link to nothing
// is an ordinary not-found error.
TEST(FileLinux, OpenForReadingFollowsALink) {
  testFolder folder;
  writeBytes(folder / "target", "data");
  std::filesystem::create_symlink(folder / "target", folder / "file-link");
  std::filesystem::create_symlink(folder / "gone", folder / "dangling");

  auto linked = openForReading(folder / "file-link");
  ASSERT_TRUE(linked) << linked.error().text;
  char buffer[8];
  EXPECT_EQ(std::string(buffer, linked->read(buffer).value()), "data");
  auto dangling = openForReading(folder / "dangling");
  ASSERT_FALSE(dangling);
  EXPECT_TRUE(isNotFound(dangling.error())) << dangling.error().code;
}

// A plain read-only open of a FIFO waits until someone opens it for writing. Nobody does here, so
// without O_NONBLOCK this test would hang rather than fail.
TEST(FileLinux, FifoOpensWithoutWaitingForAWriter) {
  testFolder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  auto opened = openForReadingNoFollow(folder / "fifo");
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(opened->identity.kind, fileKind::other);
}

TEST(FileLinux, SharedLockKeepsOutExclusiveLockers) {
  testFolder folder;
  writeBytes(folder / "verified", "data");
  auto path = (folder / "verified").native();
  // A flock belongs to the open file description, not to the process, so a second open in the same
  // process conflicts just as another program's would.
  ownedHandle other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(other.valid());
  int otherFd = static_cast<int>(other.get());

  {
    auto held = openForReadingNoFollow(path, {.sharedLock = true});
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_NE(::flock(otherFd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_TRUE(openForReadingNoFollow(path, {.sharedLock = true}));  // readers share
  }
  // Closing the last descriptor of an open file drops its flock, so the end of the block above is
  // what lets this exclusive lock through.
  ASSERT_EQ(::flock(otherFd, LOCK_EX | LOCK_NB), 0);  // released with the file
  auto refused = openForReadingNoFollow(path, {.sharedLock = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EWOULDBLOCK);
  // The exclusive lock is still held here: a flock stops only those who ask for one, and a plain
  // open does not.
  EXPECT_TRUE(openForReadingNoFollow(path));  // without the lock option
}

// Holds for a root process too, because files gain readers only while sharing is on.
TEST(FileLinux, CreatedFilesAndFoldersAreOwnerOnly) {
  testFolder folder;
  ASSERT_TRUE(createNewFile(folder / "new"));
  ASSERT_TRUE(openForAppend(folder / "log"));
  ASSERT_TRUE(createFolder(folder / "private"));
  auto mode = [&](const char* name) {
    struct stat st;
    EXPECT_EQ(::stat((folder / name).c_str(), &st), 0);
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky, so a
    // stray special bit would show up as well.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode("new"), 0600u);
  EXPECT_EQ(mode("log"), 0600u);
  EXPECT_EQ(mode("private"), 0700u);
}

TEST(FileLinux, RootGivesWhatItCreatesToTheFoldersOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a root process changes the owner";
  testFolder folder;
  auto user = folder / "user";
  std::filesystem::create_directory(user);
  // Only the parent folder changes hands; everything made in it below must then follow its user
  // and group.
  ASSERT_EQ(::chown(user.c_str(), 65534, 65534), 0);
  // Uses lstat so that the owner reported is that of the name itself, even if it were a link.
  auto owner = [](const std::filesystem::path& path) {
    struct stat st = {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return std::pair<uid_t, gid_t>(st.st_uid, st.st_gid);
  };
  const std::pair<uid_t, gid_t> nobody(65534, 65534), root(0, 0);

  ASSERT_TRUE(createNewFile(user / "new"));
  ASSERT_TRUE(openReadWriteNoFollow(user / "read-write"));
  ASSERT_TRUE(openForAppend(user / "append"));
  ASSERT_TRUE(createFolder(user / "folder"));
  ASSERT_TRUE(replaceFileAtomically(user / "record.json", "{}"));
  for (auto name : {"new", "read-write", "append", "folder", "record.json"}) {
    EXPECT_EQ(owner(user / name), nobody) << name;
  }
  // Inside the new folder, which now belongs to the user too.
  ASSERT_TRUE(createNewFile(user / "folder" / "inner"));
  EXPECT_EQ(owner(user / "folder" / "inner"), nobody);
  // A folder of root's keeps what root makes in it as root's.
  ASSERT_TRUE(createNewFile(folder / "own"));
  EXPECT_EQ(owner(folder / "own"), root);
}

// The three folders cover root's folder open to everyone, the user's folder with the same mode,
// and root's folder open to its group only.
TEST(FileLinux, SharedRootFoldersLetTheirReadersReadWhatRootCreates) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a root process shares what it creates";
  testFolder folder;
  auto installed = folder / "installed", user = folder / "user", closed = folder / "closed";
  for (const auto& made : {installed, user, closed}) std::filesystem::create_directory(made);
  ::chmod(installed.c_str(), 0755);
  ::chmod(user.c_str(), 0755);
  ::chmod(closed.c_str(), 0750);
  ASSERT_EQ(::chown(user.c_str(), 65534, 65534), 0);
  auto mode = [](const std::filesystem::path& path) {
    struct stat st = {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  shareRootFoldersWithReaders(true);
  // A failed ASSERT returns from the test at once, so a destructor switches sharing off on every
  // way out.
  struct unshare {
    ~unshare() { shareRootFoldersWithReaders(false); }
  } unshared;
  for (const auto& in : {installed, user, closed}) {
    ASSERT_TRUE(createNewFile(in / "file"));
    ASSERT_TRUE(createFolder(in / "folder"));
  }
  // A folder of root's passes its read and search permissions on; the user's folder
  // keeps its files private to the user.
  EXPECT_EQ(mode(installed / "file"), 0644u);
  EXPECT_EQ(mode(installed / "folder"), 0755u);
  // A file starts at 0600 and gains the folder's read bits for group and others: 0750 gives 040,
  // hence 0640. A folder starts at 0700 and gains the search bits too: 050, hence 0750.
  EXPECT_EQ(mode(closed / "file"), 0640u);
  EXPECT_EQ(mode(closed / "folder"), 0750u);
  EXPECT_EQ(mode(user / "file"), 0600u);
  EXPECT_EQ(mode(user / "folder"), 0700u);
}

// The update stage's threads create nested folders and their files at once: what one
// thread creates in a folder another has just made is readable all the same.
TEST(FileLinux, SharedRootFoldersMadeAtOnceByManyThreadsAreAllReadable) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a root process shares what it creates";
  testFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  shareRootFoldersWithReaders(true);
  struct unshare {
    ~unshare() { shareRootFoldersWithReaders(false); }
  } unshared;
  constexpr int threads = 8;
  // The race depends on timing, so it is tried repeatedly, each round under a fresh top folder
  // that does not exist yet.
  for (int round = 0; round < 20; ++round) {
    auto top = folder / std::to_string(round);
    std::vector<std::jthread> makers;
    for (int t = 0; t < threads; ++t) {
      makers.emplace_back([&, t] {
        // All eight threads need top, a and b, and four each share folder 0 or 1 (threads 0, 2, 4
        // and 6 use 0). Only the last folder is a thread's own, so most levels are contested.
        auto inner = top / "a" / "b" / std::to_string(t % 2) / std::to_string(t);
        EXPECT_TRUE(createPrivateFolder(inner));
        EXPECT_TRUE(createNewFile(inner / "file"));
      });
    }
    // Destroying a jthread joins it, so the tree is complete before the walk starts.
    makers.clear();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      struct stat st = {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
      // Permissions pass down one level at a time: a folder copied from a parent still at 0700
      // would stay at 0700, and so would the folders below it.
      EXPECT_EQ(st.st_mode & 07777, entry.is_directory() ? 0755u : 0644u) << entry.path();
    }
  }
}

}  // namespace
}  // namespace talvek::platform
