#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvek {

class nativeFormModel;
class nativeFormView;

// Opens the choice popup under the form's field key with the labels; blocks until it
// closes. A chosen label becomes the text of the field's control.
void nativeChoose(nativeFormModel& dialog, nativeFormView& form, std::string_view key,
                  const std::vector<std::string>& choices);

}  // namespace talvek
