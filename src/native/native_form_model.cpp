/*
 * Turns the events of a form's window into state changes and calls on the attached view, which
 * must be set before the first event. Cancel, recovery and an accepted submit set done, with
 * secondary, accepted and values telling which way the form ended. A submit runs either inline or
 * on a background thread; the thread stores its answer under mutex_ and calls postSubmitDone, and
 * submitDone then takes the answer and passes it to finishSubmit. The mutex guards submitResult_
 * alone, so the remaining state belongs to the thread that delivers the events.
 */
#include "native/native_form_model.h"

#include <algorithm>
#include <system_error>

#include "native/native_auth_failure.h"
#include "native/native_form_view.h"
#include "native/native_motion.h"

namespace talvek {

// The layout reads options_, not the moved-from parameter, so options_ must stay declared before
// layout_. Scale 1 fills the panels until the final scale is set.
nativeFormModel::nativeFormModel(nativeFormOptions options, std::int32_t descriptionHeight,
                                 const nativePalette& palette)
    : options_(std::move(options)),
      descriptionHeight_(descriptionHeight),
      palette_(palette),
      layout_(nativeFormLayoutOf(options_, descriptionHeight)) {
  setScale(1);
}

// Destroying a joinable std::thread ends the program, so the destructor waits, for as long as the
// submit function runs.
nativeFormModel::~nativeFormModel() { abandonSubmit(); }

// Panels are keyed by field key, so fields sharing a key would share the last one's panel. Here
// each edge is scaled directly, unlike in scaledControlBox: row 116 at 1.5 gives 36, 208, 594,
// 271.
void nativeFormModel::setScale(double scale) {
  scale_ = scale;
  panels_.clear();
  nativeScale s{scale};
  for (std::size_t i = 0; i < options_.fields.size(); ++i) {
    std::int32_t row = layout_.fieldsTop + 76 * static_cast<std::int32_t>(i);
    panels_[options_.fields[i].Key] = {s(24), s(row + 23), s(396), s(row + 65)};
  }
}

bool nativeFormModel::hasSecret() const {
  return std::ranges::any_of(options_.fields, &nativeField::Secret);
}

nativeFontSpec nativeFormModel::font() const { return nativeFont(nativeScale{scale_}, 14, 400); }
nativeFontSpec nativeFormModel::boldFont() const {
  return nativeFont(nativeScale{scale_}, 13, 600);
}
nativeFontSpec nativeFormModel::titleFont() const {
  return nativeFont(nativeScale{scale_}, 24, 600);
}

const nativeControlSpec* nativeFormModel::control(int id) const {
  // All labels share id 0, so it names no single control.
  if (id == 0) return nullptr;
  auto found = std::ranges::find(layout_.controls, id, &nativeControlSpec::id);
  return found == layout_.controls.end() ? nullptr : &*found;
}

// With two fields, 100 gives 0, 101 gives 1, and 102 gives nothing.
std::optional<std::size_t> nativeFormModel::fieldOf(int id) const {
  if (id < firstFieldId || id - firstFieldId >= static_cast<int>(options_.fields.size()))
    return std::nullopt;
  return static_cast<std::size_t>(id - firstFieldId);
}

int nativeFormModel::fieldControl(std::string_view key) const {
  for (std::size_t i = 0; i < options_.fields.size(); ++i) {
    if (options_.fields[i].Key == key) return firstFieldId + static_cast<int>(i);
  }
  return 0;
}

int nativeFormModel::initialFocus() const {
  return options_.fields.empty() ? cancelButtonId : firstFieldId;
}

std::string nativeFormModel::buttonCaption(int id, std::string_view text) const {
  if (id == showPasswordsId) return showPasswords ? "Hide passwords" : "Show passwords";
  return std::string(text);
}

void nativeFormModel::enableControls(bool enabled) {
  for (const auto& spec : layout_.controls) {
    if (spec.id != 0) view_->enableControl(spec.id, enabled);
  }
}

void nativeFormModel::repaintPanel(int id) {
  auto field = fieldOf(id);
  if (!field) return;
  view_->repaintArea(panels_.at(options_.fields[*field].Key));
}

void nativeFormModel::close() {
  if (closing_ || busy) return;
  done = true;
}

void nativeFormModel::escape() {
  if (!busy) done = true;
}

// On a choice field Enter opens the popup. On an existing button with an id from 2 to 6 it presses
// that button, and anywhere else it submits. The range test relies on those ids staying
// contiguous.
void nativeFormModel::enter(int focusedId) {
  if (auto field = fieldOf(focusedId); field && !options_.fields[*field].Choices.empty()) {
    if (openChoice) openChoice(*field);
    return;
  }
  int id = primaryButtonId;
  if (focusedId >= cancelButtonId && focusedId <= secondaryButtonId && control(focusedId))
    id = focusedId;
  command(id, buttonClicked);
}

void nativeFormModel::focusChanged(int id) { repaintPanel(id); }

void nativeFormModel::command(int id, int notification) {
  if (closing_ || busy) return;
  switch (id) {
    case cancelButtonId:
    case closeButtonId:
      done = true;
      return;
    case recoverButtonId:
      // accepted stays false, so the caller tells this ending from a submit by secondary.
      secondary = "recover";
      done = true;
      return;
    case secondaryButtonId:
      if (!options_.secondaryAction.empty()) {
        secondary = options_.secondaryAction;
        done = true;
      }
      return;
    case showPasswordsId:
      showPasswords = !showPasswords;
      for (std::size_t i = 0; i < options_.fields.size(); ++i) {
        if (options_.fields[i].Secret)
          view_->showSecret(firstFieldId + static_cast<int>(i), showPasswords);
      }
      // The button's caption follows showPasswords, so it must be redrawn after the flip.
      view_->repaintControl(showPasswordsId);
      return;
    case primaryButtonId:
      submitForm();
      return;
    default:
      break;
  }
  auto field = fieldOf(id);
  if (!field) return;
  if (!options_.fields[*field].Choices.empty() && notification == buttonClicked) {
    if (openChoice) openChoice(*field);
  } else if (notification == editChange && options_.fields[*field].Key == invalidField) {
    // Editing the marked field removes its mark and ends the shake, but the problem text stays
    // until the next submit or failure.
    invalidField.clear();
    stopAuthError();
    view_->repaint();
  } else if (notification == editSetFocus || notification == editKillFocus) {
    repaintPanel(id);
  }
}

namespace {

// The submit function's answer; an exception from it is a failure like any other.
std::string answerOf(const nativeSubmitFunction& submit, const nativeValues& values) {
  // An exception leaving the background thread would end the program, so everything is caught
  // here.
  try {
    return submit(values);
  } catch (...) {
    return nativeRequestFailedText;
  }
}

}  // namespace

void nativeFormModel::submitForm() {
  stopAuthError();
  invalidField.clear();
  nativeValues submitted;
  // The texts are read here, before the thread starts, so the task works on its own copy and never
  // reads a control.
  for (std::size_t i = 0; i < options_.fields.size(); ++i) {
    submitted[options_.fields[i].Key] = view_->controlText(firstFieldId + static_cast<int>(i));
  }

  if (options_.asyncSubmit && options_.submit) {
    // From here command ignores everything, so a second submit cannot start while one runs.
    busy = true;
    problem.clear();
    view_->setControlText(feedbackLineId, "Checking your details…");
    enableControls(false);
    view_->setControlText(primaryButtonId, nativeBusyCaption(options_.submitLabel));
    view_->repaint();
    // Assigning to a std::thread that is still joinable ends the program.
    if (task_.joinable()) task_.join();
    try {
      task_ = std::thread([this, submitted, submit = options_.submit, view = view_] {
        std::string answer = answerOf(submit, submitted);
        {
          std::lock_guard lock(mutex_);
          submitResult_ = nativeSubmission{submitted, std::move(answer)};
        }
        // Comes after the answer is stored; the other way round, submitDone could find nothing,
        // return, and leave the form busy.
        view->postSubmitDone();
      });
    } catch (const std::system_error&) {
      // The thread could not be started, so no answer will arrive; the failure is reported at once
      // and the controls come back.
      finishSubmit(submitted, nativeRequestFailedText);
    }
    return;
  }

  view_->enableControl(primaryButtonId, false);
  // Runs inline and blocks the caller. Without a submit function the answer is empty, which counts
  // as accepted.
  std::string answer = options_.submit ? answerOf(options_.submit, submitted) : std::string();
  view_->enableControl(primaryButtonId, true);
  if (!answer.empty()) {
    problem = std::move(answer);
    view_->repaint();
    return;
  }
  values = std::move(submitted);
  done = true;
  accepted = true;
}

void nativeFormModel::submitDone() {
  // A notice that arrives after the submit was abandoned is ignored. The swap empties
  // submitResult_, so each answer is delivered once.
  if (!busy) return;
  std::optional<nativeSubmission> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(submitResult_);
  }
  if (!taken) return;
  // The answer is already stored, so this waits only for the task to return from postSubmitDone.
  if (task_.joinable()) task_.join();
  finishSubmit(taken->values, taken->problem);
}

void nativeFormModel::showFailure(std::string_view text) noexcept {
  try {
    // While a task is still joinable the form stays busy, because its answer will yet arrive
    // through submitDone.
    if (busy && !task_.joinable()) {
      busy = false;
      enableControls(true);
      view_->setControlText(primaryButtonId, options_.submitLabel);
    }
    problem = text;
    if (hasFeedback()) view_->setControlText(feedbackLineId, text);
    view_->repaint();
  } catch (...) {
    // Out of memory or the like: the form keeps what it shows.
  }
}

void nativeFormModel::abandonSubmit() {
  // Joins before locking: the task needs mutex_ to store its answer, so waiting with the lock held
  // would deadlock.
  if (task_.joinable()) task_.join();
  std::lock_guard lock(mutex_);
  submitResult_.reset();
  busy = false;
}

void nativeFormModel::finishSubmit(const nativeValues& submitted, const std::string& answer) {
  busy = false;
  enableControls(true);
  view_->setControlText(primaryButtonId, options_.submitLabel);
  problem = answer;
  if (answer.empty()) {
    values = submitted;
    done = true;
    accepted = true;
    return;
  }
  nativeAuthProblem mapped = nativeAuthFailure(answer);
  // On a form with a recovery_code field, a problem mapped to the password is moved to that field
  // with the submit's own text, and nothing shakes.
  if (fieldControl("recovery_code") != 0) {
    if (mapped.field == "password") mapped = {"recovery_code", answer, false};
    mapped.shake = false;
  }
  invalidField = mapped.field;
  problem = mapped.text;
  view_->setControlText(feedbackLineId, mapped.text);
  // A problem without a field puts the focus on the password but leaves invalidField empty, so no
  // field is marked.
  int marked = fieldControl(mapped.field.empty() ? std::string_view("password") : mapped.field);
  if (marked != 0) view_->focusControl(marked, true);
  view_->repaint();
  if (mapped.shake) startAuthError();
}

void nativeFormModel::startAuthError() { startAuthErrorWithMotion(nativeAnimationsEnabled()); }

void nativeFormModel::startAuthErrorWithMotion(bool motion, clock::time_point now) {
  stopAuthError();
  if (!motion) return;
  errorStarted = now;
  // Without a timer no tick would ever end the shake, so it is not recorded as started.
  if (!view_->startShakeTimer()) errorStarted.reset();
}

void nativeFormModel::shakeTick(clock::time_point now) {
  if (!errorStarted) {
    stopAuthError();
    return;
  }
  // Dividing the durations gives a plain fraction: 80 ms of the 320 is 0.25.
  double p = std::chrono::duration<double>(now - *errorStarted) / authErrorDuration;
  if (p >= 1) {
    stopAuthError();
    return;
  }
  moveAuthError(nativeAuthErrorOffset(p, scale_));
}

void nativeFormModel::moveAuthError(std::int32_t offset) {
  if (offset == errorOffset) return;
  // The view moves relative to where it stands, so only the difference is passed: from 5 to -4 is
  // a move of -9. errorOffset must match the real displacement, or the window would not return to
  // its place.
  view_->moveBy(offset - errorOffset, 0);
  errorOffset = offset;
}

// Moves the window back before forgetting the start. With no shake running the offset is already 0
// and nothing moves.
void nativeFormModel::stopAuthError() {
  view_->stopShakeTimer();
  moveAuthError(0);
  errorStarted.reset();
}

}  // namespace talvek
