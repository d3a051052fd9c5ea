/*
 * Runs the workspace loop against scripted answers instead of real dialogs. Browser prompts and
 * messages go into one list, so the tests check their order as well as their text.
 */
#include "launcher/native_workspace.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using platform::folderChoice;

// Answers the browser with the scripted choices in turn and records what was shown.
struct scriptedChooser {
  // Each prompt takes one answer from the front, so a script must end with a cancel or a valid
  // folder; another prompt would read an empty queue.
  std::deque<folderChoice> answers;
  std::vector<std::string> shown;

  std::filesystem::path run() {
    return chooseExistingWorkspace(
        [this](const std::string& instruction) {
          shown.push_back("browse: " + instruction);
          auto next = answers.front();
          answers.pop_front();
          return next;
        },
        [this](const std::string& title, const std::string& text) {
          shown.push_back(title + ": " + text);
        });
  }
};

const std::string browse = std::string("browse: ") + chooseWorkspaceInstruction;

TEST(ChooseExistingWorkspace, CancellingEndsWithoutAMessage) {
  // A default folderChoice stands for cancelling, so one prompt is expected and nothing after it.
  scriptedChooser chooser{{folderChoice{}}, {}};
  EXPECT_EQ(chooser.run(), std::filesystem::path());
  EXPECT_EQ(chooser.shown, std::vector<std::string>{browse});
}

TEST(ChooseExistingWorkspace, AsksAgainUntilTheFolderHoldsTheDatabase) {
  platform::testFolder root;
  std::filesystem::create_directories(root / "empty");
  std::filesystem::create_directories(root / "shop");
  // The content need not be a real database, since the loop checks only that the file exists.
  platform::writeBytes(root / "shop" / "shop.sqlite", "db");

  scriptedChooser chooser{{
                              {folderChoice::kind::unusable, {}},
                              {folderChoice::kind::chosen, root / "empty"},
                              {folderChoice::kind::chosen, root / "shop"},
                          },
                          {}};
  EXPECT_EQ(chooser.run(), root / "shop");
  // The unusable choice leads straight to the second prompt; the empty folder puts a message
  // before the third, which returns the shop folder.
  EXPECT_EQ(chooser.shown,
            (std::vector<std::string>{
                browse, browse,
                "TALVEK POS: Choose the workspace folder that contains your shop.sqlite database.",
                browse}));
}

}  // namespace
}  // namespace talvek
