/*
 * Turns the state of an open form into a one-line JSON record and writes it to a file. The model
 * supplies the layout and fields; the handles and the owner's state come from the input, whose
 * model pointer must not be null.
 */
#include <nlohmann/json.hpp>

#include "native/native_form_model.h"
#include "platform/atomic_file.h"

namespace talvek {

std::string nativeUIStatusJSON(const nativeUIStatusInput& input) {
  const nativeFormModel& model = *input.model;
  // Members in alphabetical order: the maps below are sorted by name already.
  nlohmann::ordered_json controls = nlohmann::ordered_json::object();
  for (const auto& [name, handle] : input.controls) controls[name] = handle;
  nlohmann::ordered_json keys = nlohmann::ordered_json::array();
  // The keys keep the form's field order; sorting applies to the names of members, not to this
  // list.
  for (const auto& field : model.fields()) keys.push_back(field.Key);
  nlohmann::ordered_json panels = nlohmann::ordered_json::object();
  for (const auto& [key, rect] : model.panels()) {
    panels[key] = nlohmann::ordered_json{
        {"Left", rect.Left}, {"Top", rect.Top}, {"Right", rect.Right}, {"Bottom", rect.Bottom}};
  }
  // ordered_json keeps the order of insertion, so a new member has to be put at its alphabetical
  // place by hand.
  nlohmann::ordered_json record{
      {"background", model.palette().background},
      {"controls", controls},
      {"created_controls", input.controls.size()},
      {"error_top", model.errorTop()},
      {"field_keys", keys},
      {"fields", model.fields().size()},
      {"native", true},
      {"owner", input.owner},
      {"panels", panels},
      {"parent_visible", input.parentVisible},
      {"popup", input.popup},
      {"scale", model.scale()},
      {"title", model.options().title},
      {"visual_interaction_tested", false},
      {"window_class", nativeFormClass},
  };
  // Compact output with non-ASCII text left as UTF-8. With the replace handler, invalid UTF-8 in a
  // title or key becomes a replacement character instead of making dump throw.
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// An empty path turns the record off. The outcome of the write is discarded, so a caller is not
// told when it fails.
void writeNativeUIStatus(const std::filesystem::path& path, const nativeUIStatusInput& input) {
  if (path.empty()) return;
  (void)platform::replaceFileAtomically(path, nativeUIStatusJSON(input));
}

}  // namespace talvek
