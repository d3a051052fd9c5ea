#pragma once

#include <filesystem>
#include <string>

namespace talvek::platform {

// One answer of the system's folder browser.
struct folderChoice {
  enum class kind {
    cancelled,  // the user closed the browser without a folder
    unusable,   // the choice is no file-system folder (for example a network place)
    chosen,
  };
  kind answer = kind::cancelled;
  std::filesystem::path folder;  // kind chosen only
};

// The system's browser for existing folders, without an owner window and without a
// button for new folders. Windows: SHBrowseForFolderW, within a single-threaded COM
// apartment that lives as long as this object; Linux: a GTK folder chooser (without a
// display every browse is cancelled).
class folderBrowser {
 public:
  folderBrowser();
  ~folderBrowser();
  folderBrowser(const folderBrowser&) = delete;
  folderBrowser& operator=(const folderBrowser&) = delete;

  // Shows the browser with the instruction text and waits for the answer.
  folderChoice browse(const std::string& instruction);

 private:
  bool ready_ = false;
};

}  // namespace talvek::platform
