#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// The interface status record in the workspace: the last "desktop-ui-ready" or
// "desktop-ui-error" report with the body the page sent.
inline constexpr const char* interfaceStatusFile = "interface-status.json";

// The record as the bridge's tasks write it, several at once: reports are numbered in the
// order the page sent them, and one is written only if no later one has been, so a report
// that overtakes an earlier one is not replaced by it.
class interfaceStatusRecord {
 public:
  explicit interfaceStatusRecord(std::filesystem::path workspace)
      : workspace_(std::move(workspace)) {}

  // Replaces the record with {"detail":body,"stage":stage} (members sorted, 0600) as
  // report number `order`, unless a later one stands already (which is no error).
  status write(std::uint64_t order, std::string_view stage, const jsonValue& body);

 private:
  std::filesystem::path workspace_;
  std::mutex mutex_;
  std::uint64_t written_ = 0;  // the latest report written
};

}  // namespace talvek
