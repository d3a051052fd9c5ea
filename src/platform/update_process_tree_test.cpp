/*
 * Tests the tree search and the path check on fixed data, then the stopping of real processes. For
 * the last, copies of one small program are placed in and around an install root and started in
 * chains. Each writes its process id to a file, and those ids tell which copies still run after
 * the stop. The run object gathers the ids while starting and ends what is left when it goes out
 * of scope.
 */
#include "platform/update_process_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace talvek::platform {
namespace {

namespace fs = std::filesystem;

TEST(UpdateProcessTree, TreeHoldsEveryDescendantOnly) {
  // Listed before their parents, so one pass is not enough.
  std::vector<processEntry> snapshot = {{9, 7}, {7, 5}, {5, 1}, {6, 2}, {8, 6}, {1, 0}};
  // The first pass adds 5, the second 7, the third 9, and the fourth nothing; 6 and 8 hang from 2
  // and stay out.
  EXPECT_EQ(processTree(1, snapshot), (std::set<std::int64_t>{1, 5, 7, 9}));
  EXPECT_EQ(processTree(6, snapshot), (std::set<std::int64_t>{6, 8}));
  // The process asked for is in the result even when the snapshot does not list it.
  EXPECT_EQ(processTree(42, snapshot), (std::set<std::int64_t>{42}));
  // A loop of parents ends.
  EXPECT_EQ(processTree(3, {{3, 4}, {4, 3}}), (std::set<std::int64_t>{3, 4}));
}

TEST(UpdateProcessTree, ImageMustLieBelowTheRoot) {
  struct row {
    const char* image;
    const char* root;
    pathStyle style;
    bool inside;
  };
  // Cleaning comes before comparing: "C:\POS\..\x.exe" becomes "C:\x.exe" and is outside. A
  // difference in letter case puts a file outside only in the posix rows.
  const row rows[] = {
      {R"(C:\POS\TALVEK POS.exe)", R"(C:\POS)", pathStyle::windows, true},
      {R"(c:\pos\_internal\x.exe)", R"(C:\POS\)", pathStyle::windows, true},
      {R"(C:\POS\..\POS\a.exe)", R"(C:/POS)", pathStyle::windows, true},
      {R"(C:\POS2\TALVEK POS.exe)", R"(C:\POS)", pathStyle::windows, false},
      {R"(C:\POS)", R"(C:\POS)", pathStyle::windows, false},
      {R"(C:\POS\..\x.exe)", R"(C:\POS)", pathStyle::windows, false},
      {R"(D:\POS\a.exe)", R"(C:\POS)", pathStyle::windows, false},
      {"", R"(C:\POS)", pathStyle::windows, false},
      {"/opt/pos/TALVEK POS.exe", "/opt/pos", pathStyle::posix, true},
      {"/opt/pos/a/b", "/opt/pos/", pathStyle::posix, true},
      {"/opt/pos2/TALVEK POS.exe", "/opt/pos", pathStyle::posix, false},
      {"/opt/POS/TALVEK POS.exe", "/opt/pos", pathStyle::posix, false},
      {"/opt/pos/../x", "/opt/pos", pathStyle::posix, false},
      {"/usr/bin/sh", "/", pathStyle::posix, true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(imageInsideRoot(r.image, r.root, r.style), r.inside) << r.image << " " << r.root;
}

#ifdef _WIN32
// A process that cannot be opened counts as not running; the zero wait times out only while the
// process is alive.
bool running(std::int64_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}
void end(std::int64_t pid) {
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
    TerminateProcess(process, 1);
    CloseHandle(process);
  }
}
#else
bool running(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  // The state letter stands two places after the last ")", as in "12 (a b) S 1". Z is a zombie,
  // ended but not yet collected, and counts as not running; a vanished process gives empty text
  // and so no ")".
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}
void end(std::int64_t pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }
#endif

// Copies of the tree program in and around an install root; each writes its process id
// into its name followed by ".pid".
class processTreeRun {
 public:
  processTreeRun() {
    auto self = executablePath().value();
    program_ = self.parent_path() / "process_tree_child";
    program_ += self.extension();
  }
  ~processTreeRun() {
    // Copies still asleep are ended here instead of sleeping out their minute.
    for (const auto& [name, pid] : pids) end(pid);
  }

  fs::path place(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // Throws when the target exists, so a path can be placed only once.
    fs::copy_file(program_, path);
    return path;
  }

  // Starts program with the chains of children; waits until every process of names
  // wrote its id.
  void start(const fs::path& program, std::vector<std::string> chains,
             const std::map<std::string, fs::path>& names) {
    // The program takes its id file as the first argument, before the chains.
    chains.insert(chains.begin(), utf8FromPath(program) + ".pid");
    auto child = launchHidden({.program = program, .arguments = chains});
    ASSERT_TRUE(child) << child.error().text;
    for (const auto& [name, path] : names) {
      auto pidFile = fs::path(path) += ".pid";
      // At most 600 waits of 50 ms, so about 30 s for each process.
      for (int i = 0; i < 600 && !fs::exists(pidFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(fs::exists(pidFile)) << name;
      pids[name] = std::stoll(readBytes(pidFile));
    }
    started.push_back(std::move(*child));
  }

  std::map<std::string, std::int64_t> pids;
  std::vector<childProcess> started;

 private:
  fs::path program_;
};

TEST(UpdateProcessTree, EndsOnlyDescendantsInsideTheRoot) {
  testFolder folder;
  processTreeRun tree;
  const fs::path root = folder / "TALVEK POS";
  std::map<std::string, fs::path> names = {
      {"app", tree.place(root / "TALVEK POS.exe")},
      {"inside", tree.place(root / "_internal" / "worker.exe")},
      {"sibling", tree.place(folder / "TALVEK POS2" / "TALVEK POS.exe")},
      {"throughSibling", tree.place(root / "_internal" / "helper.exe")},
      {"outside", tree.place(folder / "other" / "tool.exe")},
  };
  // Joins the paths with ">", so that each program in the chain starts the next as its own child.
  auto chain = [&](std::initializer_list<const char*> keys) {
    std::string text;
    for (const char* key : keys) text += (text.empty() ? "" : ">") + utf8FromPath(names[key]);
    return text;
  };
  tree.start(names["app"],
             {chain({"inside"}), chain({"sibling", "throughSibling"}), chain({"outside"})}, names);
  // Inside the root but started by the test itself, so it is no descendant of app and must
  // survive.
  std::map<std::string, fs::path> unrelated = {{"unrelated", tree.place(root / "other.exe")}};
  tree.start(unrelated["unrelated"], {}, unrelated);
  for (const auto& [name, pid] : tree.pids) ASSERT_TRUE(running(pid)) << name;

  // throughSibling must end although its parent, outside the root, lives on: the search goes down
  // through processes that are not stopped themselves.
  stopUpdateProcessTree(tree.pids["app"], root);

  std::map<std::string, bool> expected = {{"app", false},    {"inside", false},
                                          {"sibling", true}, {"throughSibling", false},
                                          {"outside", true}, {"unrelated", true}};
  for (const auto& [name, alive] : expected) EXPECT_EQ(running(tree.pids[name]), alive) << name;
}

}  // namespace
}  // namespace talvek::platform
