#pragma once

// A scripted desktop for the sign-in and staff flows: forms answered by script steps,
// an engine answered by the test, message boxes, owner disabling and the save dialog
// recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "native/native_account_kit.h"

namespace talvek {

struct shownForm {
  windowHandle owner = nullptr;
  std::string title;
  std::string description;
  std::string submitLabel;
  std::vector<nativeField> fields;
  bool offerRecovery = false;
  bool signIn = false;         // shown with nativeSignInForm
  windowHandle signInOwner{};  // the sign-in owner while it was shown

  const nativeField* field(std::string_view key) const {
    auto found = std::find_if(fields.begin(), fields.end(),
                              [&](const nativeField& f) { return f.Key == key; });
    return found == fields.end() ? nullptr : &*found;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> all;
    for (const nativeField& f : fields) all.push_back(f.Key);
    return all;
  }
};

// One open form as a script step sees it: its submit can be tried as often as needed.
struct scriptedForm {
  const shownForm& shown;
  const nativeSubmitFunction& submitFunction;

  // The values the form would hand over: each field's initial text (a choice field's
  // first choice when its value is none of them), overlaid with typed.
  nativeValues valuesWith(const nativeValues& typed) const {
    nativeValues values;
    for (const nativeField& f : shown.fields) {
      bool known = std::find(f.Choices.begin(), f.Choices.end(), f.Value) != f.Choices.end();
      values[f.Key] = f.Choices.empty() || known ? f.Value : f.Choices.front();
    }
    for (const auto& [key, value] : typed) values[key] = value;
    return values;
  }
  std::string submit(const nativeValues& typed) const {
    return submitFunction ? submitFunction(valuesWith(typed)) : std::string();
  }
  // Submits and expects the form to close as accepted.
  nativeFormResult accept(const nativeValues& typed) const {
    std::string problem = submit(typed);
    EXPECT_EQ(problem, "") << shown.title;
    if (!problem.empty()) return {};
    return {valuesWith(typed), true, ""};
  }
  static nativeFormResult cancel() { return {}; }
  static nativeFormResult recover() { return {{}, false, "recover"}; }
};

using formStep = std::function<nativeFormResult(const scriptedForm&)>;

struct accountDesktop {
  windowHandle owner = reinterpret_cast<windowHandle>(0x1234);
  bool ownerExists = true;
  nativeFormHost host;  // the sign-in owner's holder

  std::deque<formStep> steps;    // one per form, in order
  std::vector<shownForm> forms;  // every form shown
  std::vector<std::pair<std::string, std::string>> messages;
  int disabled = 0;  // owner disablings not yet restored
  int modalCalls = 0;

  std::function<jsonValue(std::string_view path, const jsonValue& body)> answer;
  std::vector<std::pair<std::string, jsonValue>> requests;

  std::function<result<std::filesystem::path>(windowHandle, const std::string&)> saveDialog;

  std::vector<std::string> paths() const {
    std::vector<std::string> all;
    for (const auto& r : requests) all.push_back(r.first);
    return all;
  }

  engineCall engine() {
    return [this](std::string_view path, const jsonValue& body) {
      requests.emplace_back(std::string(path), body);
      return answer(path, body);
    };
  }

  nativeAccountKit kit() {
    auto show = [this](bool signIn) {
      return [this, signIn](windowHandle formOwner, const nativeFormOptions& form) {
        forms.push_back({formOwner, form.title, form.description, form.submitLabel, form.fields,
                         form.offerRecovery, signIn, host.signInOwner});
        if (steps.empty()) {
          ADD_FAILURE() << "unexpected form " << form.title;
          return nativeFormResult{};
        }
        formStep step = std::move(steps.front());
        steps.pop_front();
        return step(scriptedForm{forms.back(), form.submit});
      };
    };
    nativeAccountKit kit;
    kit.form = show(false);
    kit.signInForm = show(true);
    kit.modalOwner = [this](windowHandle) -> std::function<void()> {
      ++modalCalls;
      ++disabled;
      return [this] { --disabled; };
    };
    kit.windowExists = [this](windowHandle w) { return w == owner && ownerExists; };
    kit.saveDialog = [this](windowHandle w, const std::string& name) {
      return saveDialog(w, name);
    };
    kit.message = [this](const std::string& title, const std::string& text) {
      messages.emplace_back(title, text);
    };
    kit.host = &host;
    return kit;
  }
};

inline jsonValue okResponse(jsonValue result) {
  return jsonValue{{"ok", true}, {"result", std::move(result)}};
}
inline jsonValue failResponse(std::string text) {
  return jsonValue{{"ok", false}, {"error", std::move(text)}};
}

}  // namespace talvek
