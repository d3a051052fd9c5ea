#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app_window/app_window.h"
#include "base/error.h"
#include "base/json_record.h"
#include "desktop/external_links.h"

namespace talvek {

// The desktop's own dialogs, links and lists behind the interface's desktop actions.
class desktopServices {
 public:
  virtual ~desktopServices() = default;

  // Window thread: the logo chooser: {"name","uri"} or {"cancelled":true}, or an error.
  virtual result<jsonValue> logoDialog() = 0;
  // Window thread: the save dialog with a suggested name; the chosen path, empty when
  // nothing was chosen, or an error when no dialog could be shown.
  virtual result<std::filesystem::path> saveDialog(const std::string& suggestedName) = 0;
  // The installed printers. Any thread.
  virtual result<std::vector<std::string>> printerNames() = 0;
  // Opens a folder in the system's file manager without waiting for it. Any thread.
  virtual status openFolder(const std::filesystem::path& folder) = 0;
  // Opens "desktop-support" (with the support link) or "desktop-website" and returns the
  // bridge answer. Any thread.
  virtual jsonValue externalLink(std::string_view action, const supportLink& supportURL) = 0;
};

// The system's dialogs over the window that owner() names when they open.
class systemDesktopServices final : public desktopServices {
 public:
  explicit systemDesktopServices(std::function<windowHandle()> owner) : owner_(std::move(owner)) {}

  result<jsonValue> logoDialog() override;
  result<std::filesystem::path> saveDialog(const std::string& suggestedName) override;
  result<std::vector<std::string>> printerNames() override;
  status openFolder(const std::filesystem::path& folder) override;
  jsonValue externalLink(std::string_view action, const supportLink& supportURL) override;

 private:
  std::function<windowHandle()> owner_;
};

}  // namespace talvek
