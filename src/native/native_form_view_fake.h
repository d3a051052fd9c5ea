/*
 * Stands in for a platform window in tests: it keeps control texts, enabled state, focus and
 * position in plain members, and logs repaints, opacity changes and posts. The model calls it
 * through the nativeFormView interface, and a test reads or presets the public members directly.
 * Nothing is delivered by itself: timers do not tick and a post is just counted, so the test calls
 * shakeTick and submitDone on the model.
 */
#pragma once

// Test support (header only): a form view that records what the model asks of it.

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "native/native_form_model.h"
#include "native/native_form_view.h"

namespace talvek {

class fakeFormView final : public nativeFormView {
 public:
  explicit fakeFormView(const nativeFormModel& model) {
    for (const auto& spec : model.layout().controls) {
      // Controls with id 0 cannot be told apart by id and would overwrite each other in the map,
      // so they are left out.
      if (spec.id != 0) texts[spec.id] = spec.text;
    }
  }

  // The object's own address serves as a handle that is not null and differs between fakes alive
  // at the same time.
  windowHandle handle() override { return this; }
  std::int32_t slideRise() override { return 8; }
  // The value is recorded even when layered is false, which plays a system that cannot fade
  // windows.
  bool setAlpha(std::int32_t alpha) override {
    alphas.push_back(alpha);
    return layered;
  }
  void showNow() override { visible = true; }
  void hideNow() override { visible = false; }
  frameRect windowRect() override { return rect; }
  void moveBy(std::int32_t dx, std::int32_t dy) override {
    rect = {rect.Left + dx, rect.Top + dy, rect.Right + dx, rect.Bottom + dy};
  }
  bool startFadeTimer() override { return true; }
  void stopFadeTimer() override {}
  // Returns at once without handling anything, so a loop around it must end through the model's
  // state.
  bool pumpMessage(nativeThreadWakes&, bool) override { return true; }
  void wake() override {}

  // An id without a text reads as empty, and reading it adds an entry to the map.
  std::string controlText(int id) override { return texts[id]; }
  void setControlText(int id, std::string_view text) override { texts[id] = text; }
  // The set holds the ids disabled right now, so an empty set means that all controls are enabled.
  void enableControl(int id, bool enabled) override {
    if (enabled) {
      disabled.erase(id);
    } else {
      disabled.insert(id);
    }
  }
  int focusedControl() override { return focused; }
  void focusControl(int id, bool all) override {
    focused = id;
    selectAll = all;
  }
  void showSecret(int id, bool visible) override { shown[id] = visible; }
  void repaint() override { ++repaints; }
  void repaintControl(int id) override { repaintedControls.push_back(id); }
  void repaintArea(const frameRect& area) override { repaintedAreas.push_back(area); }
  frameRect controlScreenRect(int) override { return {}; }
  std::uintptr_t controlHandle(int id) override { return 0x1000 + id; }
  // Assigns and returns in one step: with timerWorks false the start fails and the timer counts as
  // stopped.
  bool startShakeTimer() override { return shakeTimer = timerWorks; }
  void stopShakeTimer() override { shakeTimer = false; }
  void postSubmitDone() override { ++submitDonePosts; }
  void foreground() override {}
  bool ownerMinimized() override { return false; }

  std::vector<std::int32_t> alphas;
  bool layered = true;
  bool visible = false;
  std::map<int, std::string> texts;
  std::set<int> disabled;
  std::map<int, bool> shown;
  int focused = 0;
  bool selectAll = false;
  int repaints = 0;
  std::vector<int> repaintedControls;
  std::vector<frameRect> repaintedAreas;
  // A 420 by 400 window at (100, 100), the resting place that the shake's expected positions are
  // measured from.
  frameRect rect{100, 100, 520, 500};
  bool timerWorks = true;
  bool shakeTimer = false;
  // Atomic because postSubmitDone runs on the submit's thread while the test polls the count from
  // its own.
  std::atomic<int> submitDonePosts{0};
};

}  // namespace talvek
