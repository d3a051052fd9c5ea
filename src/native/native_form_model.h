#pragma once

// The state, layout, reactions and painting of a native form, shared by the Win32 and
// GTK views. The model talks to its window only through nativeFormView.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_window/frame.h"
#include "base/json_record.h"
#include "native/native_canvas.h"
#include "native/native_form.h"
#include "native/native_palette.h"
#include "native/native_style.h"

namespace talvek {

class nativeFormView;

// Control identifiers.
inline constexpr int primaryButtonId = 1;
inline constexpr int cancelButtonId = 2;
inline constexpr int recoverButtonId = 3;
inline constexpr int showPasswordsId = 4;
inline constexpr int closeButtonId = 5;
inline constexpr int secondaryButtonId = 6;
inline constexpr int feedbackLineId = 9;
inline constexpr int firstFieldId = 100;  // field i has 100 + i; labels have 0

// Notification codes that come with a command, as Win32 numbers them.
inline constexpr int buttonClicked = 0;
inline constexpr int editSetFocus = 0x100;
inline constexpr int editKillFocus = 0x200;
inline constexpr int editChange = 0x300;

inline constexpr std::int32_t nativeFormWidth = 420;
inline constexpr const char* nativeFormClass = "TALVEKNativeAccountWindow";
inline constexpr std::chrono::milliseconds authErrorDuration{320};

// The sign-in column in 96-DPI units.
struct nativeAuthColumn {
  std::int32_t fieldsTop = 0;
  std::int32_t messageTop = 0;
  std::int32_t buttonsTop = 0;
  std::int32_t cancelTop = 0;
  std::int32_t height = 0;
  bool operator==(const nativeAuthColumn&) const = default;
};
nativeAuthColumn nativeAuthLayout(std::int32_t descriptionHeight, std::int32_t fieldCount,
                                  bool hasSecret, bool offerRecovery);

enum class nativeControlKind { button, label, text, choice, feedback };

// One control of a form, in creation order (which is the Tab order).
struct nativeControlSpec {
  int id = 0;
  std::string name;  // key in the form's controls; empty for labels
  nativeControlKind kind = nativeControlKind::button;
  frameRect box;  // 96-DPI units
  std::string text;
  int field = -1;  // the field a label or field control belongs to
  bool secret = false;
  bool readOnly = false;
};

// A rectangle given in 96-DPI units as device pixels: each of x, y, width and height
// scaled on its own, as the controls are placed.
frameRect scaledControlBox(const frameRect& units, double scale);

struct nativeFormLayout {
  std::int32_t fieldsTop = 0;
  std::int32_t errorTop = 0;
  std::int32_t buttonsTop = 0;
  std::int32_t height = 0;
  std::vector<nativeControlSpec> controls;
};

nativeFormLayout nativeFormLayoutOf(const nativeFormOptions& options,
                                    std::int32_t descriptionHeight);

// Where a form of heightUnits goes over its owner: the scale (shrunk so that the form
// fits the work area with 48 pixels to spare) and the window rectangle.
struct nativeFormPlacement {
  double scale = 1;
  frameRect rect;
  bool operator==(const nativeFormPlacement&) const = default;
};
nativeFormPlacement placeNativeForm(const frameRect& owner, const frameRect& workArea,
                                    double baseScale, std::int32_t heightUnits);

// The horizontal shake offset in pixels at progress p of the error shake.
std::int32_t nativeAuthErrorOffset(double p, double scale);

// The vertical slide offset in pixels at progress p of a fade in or out.
std::int32_t nativeSlideOffset(double p, std::int32_t rise, bool hiding);

// The red of marked fields and of the feedback line over the background.
nativeColor nativeErrorRed(nativeColor background);

// The primary button's caption while a sign-in submit runs.
std::string nativeBusyCaption(std::string_view submitLabel);

// The heading drawn for a title: without a leading "TALVEK POS · ".
std::string_view nativeHeading(std::string_view title);

// How a button looks when drawn.
struct nativeButtonState {
  bool focused = false;
  bool pressed = false;
  bool disabled = false;
};

// The form's error line when a submit or an event handler failed with an exception.
inline constexpr const char* nativeRequestFailedText = "The request failed.";

struct nativeSubmission {
  nativeValues values;
  std::string problem;
};

class nativeFormModel {
 public:
  using clock = std::chrono::steady_clock;

  nativeFormModel(nativeFormOptions options, std::int32_t descriptionHeight,
                  const nativePalette& palette);
  ~nativeFormModel();
  nativeFormModel(const nativeFormModel&) = delete;
  nativeFormModel& operator=(const nativeFormModel&) = delete;

  // The view the reactions act on; set before the first event.
  void attach(nativeFormView* view) { view_ = view; }
  // Opens the choice popup of field i (set by the form's flow).
  std::function<void(std::size_t field)> openChoice;

  // Sets the final scale and computes the panels.
  void setScale(double scale);

  // Events from the view.
  void command(int id, int notification);
  void enter(int focusedId);
  void escape();
  void close();
  void focusChanged(int id);
  void shakeTick(clock::time_point now);
  void submitDone();

  // The error shake.
  void startAuthError();
  void startAuthErrorWithMotion(bool motion, clock::time_point now = clock::now());
  void stopAuthError();

  // An event handler of the view failed: the form shows text on its error line and is
  // usable again. Throws nothing.
  void showFailure(std::string_view text) noexcept;

  // Waits for a running background submit and drops its answer (the loop ended).
  void abandonSubmit();
  // The form is fading out: commands and close requests are ignored.
  void setClosing(bool closing) { closing_ = closing; }

  // Paints the form's own face; focused is the control that has the keyboard focus.
  void paintContent(nativeCanvas& canvas, int focused) const;
  // Draws button id into rect (device pixels) with its caption.
  void drawButton(nativeCanvas& canvas, int id, const frameRect& rect, std::string_view caption,
                  const nativeButtonState& state) const;
  // The caption a button shows now (the "Show passwords" button follows the state).
  std::string buttonCaption(int id, std::string_view text) const;

  // The control of the field with that key: its id, or 0.
  int fieldControl(std::string_view key) const;
  // The control that gets the focus first: the first field's, else Cancel.
  int initialFocus() const;
  const nativeControlSpec* control(int id) const;
  std::optional<std::size_t> fieldOf(int id) const;

  const nativeFormOptions& options() const { return options_; }
  const nativeFormLayout& layout() const { return layout_; }
  const std::vector<nativeField>& fields() const { return options_.fields; }
  const nativePalette& palette() const { return palette_; }
  // The feedback line's text colour: the text colour while a submit is busy, else the
  // error red that reads on the background.
  nativeColor feedbackColour() const {
    return busy ? palette_.text : nativeErrorRed(palette_.background);
  }
  const std::map<std::string, frameRect>& panels() const { return panels_; }
  double scale() const { return scale_; }
  std::int32_t height() const { return layout_.height; }
  std::int32_t errorTop() const { return layout_.errorTop; }
  std::int32_t descriptionHeight() const { return descriptionHeight_; }
  bool hasFeedback() const { return options_.asyncSubmit; }
  bool hasSecret() const;

  nativeFontSpec font() const;
  nativeFontSpec boldFont() const;
  nativeFontSpec titleFont() const;

  nativeValues values;
  bool done = false;
  bool accepted = false;
  std::string secondary;
  std::string problem;
  bool showPasswords = false;
  bool busy = false;
  std::string invalidField;
  std::int32_t errorOffset = 0;
  std::optional<clock::time_point> errorStarted;

 private:
  void submitForm();
  void finishSubmit(const nativeValues& submitted, const std::string& answer);
  void moveAuthError(std::int32_t offset);
  void enableControls(bool enabled);
  void repaintPanel(int id);

  nativeFormOptions options_;
  std::int32_t descriptionHeight_ = 0;
  nativePalette palette_;
  nativeFormLayout layout_;
  double scale_ = 1;
  std::map<std::string, frameRect> panels_;
  nativeFormView* view_ = nullptr;
  bool closing_ = false;

  // The background submit and its one delivery.
  std::thread task_;
  std::mutex mutex_;
  std::optional<nativeSubmission> submitResult_;
};

// The native UI status record of a form that opened. controls maps each control name to
// its window handle as a number.
struct nativeUIStatusInput {
  const nativeFormModel* model = nullptr;
  std::map<std::string, std::uintptr_t> controls;
  std::uintptr_t owner = 0;
  bool parentVisible = false;
  std::uintptr_t popup = 0;
};
std::string nativeUIStatusJSON(const nativeUIStatusInput& input);

// Writes the record to the path (none when empty), owner-only, replacing it; errors are
// ignored.
void writeNativeUIStatus(const std::filesystem::path& path, const nativeUIStatusInput& input);

}  // namespace talvek
