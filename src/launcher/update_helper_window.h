#pragma once

#include "updater/update_helper.h"

namespace talvek {

// The native update window, in the appearance the plan asks for, as the update helper's
// window.
class nativeUpdateHelperWindow final : public updateHelperWindow {
 public:
  status run(std::string_view version, bool dark, const updateHelperWork& work) override;
};

}  // namespace talvek
