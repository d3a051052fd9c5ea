/*
 * Runs a modal form from opening to result on the calling thread. Both entry points copy the
 * options, set whether the submit is asynchronous and call showForm, which builds the model,
 * places and shows the view, and pumps messages until the model is done. closeForm then takes over
 * the view and destroys it, while the model stays alive to supply the result.
 */
#include "native/native_form.h"

#include "app_window/frame.h"
#include "app_window/frame_window.h"
#include "native/native_appearance.h"
#include "native/native_choice.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_form_view.h"
#include "native/native_palette.h"
#include "native/native_popup_motion.h"
#include "native/startup_splash.h"
#include "platform/message_box.h"

namespace talvek {
namespace {

void recordStatus(const nativeFormModel& model, nativeFormView& view, windowHandle owner) {
  nativeUIStatusInput input{.model = &model,
                            .controls = {},
                            .owner = reinterpret_cast<std::uintptr_t>(owner),
                            .parentVisible = nativeWindowVisible(owner),
                            .popup = reinterpret_cast<std::uintptr_t>(view.handle())};
  for (const auto& spec : model.layout().controls) {
    // Controls without a name are left out, since the name is the key in the record.
    if (!spec.name.empty()) input.controls[spec.name] = view.controlHandle(spec.id);
  }
  if (model.options().host != nullptr) writeNativeUIStatus(model.options().host->statusPath, input);
}

// Ends the form's window: waits for a running submit, fades out, empties the secret
// fields and destroys the window.
void closeForm(nativeFormModel& model, std::unique_ptr<nativeFormView> view) {
  // Closing goes in this order for a reason: the submit is settled before the view it may report
  // to goes away, and the secret fields are emptied only after the fade, so the user does not see
  // them go blank.
  model.abandonSubmit();
  model.stopAuthError();
  model.setClosing(true);
  nativeShowPopup(*view, true);
  for (std::size_t i = 0; i < model.fields().size(); ++i) {
    // A field's control id is firstFieldId plus its index in the model.
    if (model.fields()[i].Secret) view->setControlText(firstFieldId + static_cast<int>(i), "");
  }
  // The entry holds pointers to the model and view and is keyed by the handle, so it must go while
  // the view still exists.
  nativeDialogs().erase(view->handle());
  view.reset();
}

nativeFormResult showForm(windowHandle owner, nativeFormOptions options) {
  closeStartupSplash();
  // Without an owner there is nothing to place the form over; the empty result reads as not
  // accepted.
  if (owner == nullptr) return {};

  frameRect work = appMonitorWorkArea(owner);
  frameRect ownerRect = frameWindow::windowRect(owner);
  // An explicit scale wins. Otherwise 144 DPI gives 1.5, and a DPI of 0 counts as 96, giving 1.
  double baseScale =
      options.scale > 0 ? options.scale : (windowDPI(owner) == 0 ? 96 : windowDPI(owner)) / 96.0;
  std::int32_t descriptionHeight = 0;
  if (!options.description.empty()) {
    // Measured first because the model needs this height when it is built, and the options are
    // moved into it below.
    auto measuring = nativeMeasuringCanvas(owner);
    descriptionHeight = nativeDescriptionHeight(*measuring, options.description, baseScale);
  }
  if (options.asyncSubmit) options.secondaryLabel.clear();
  nativeFormModel model(std::move(options), descriptionHeight, currentNativePalette());
  nativeFormPlacement placement = placeNativeForm(ownerRect, work, baseScale, model.height());
  // The placement may settle on another scale than baseScale, so the model takes it over before
  // the view is created from it.
  model.setScale(placement.scale);

  auto created = createNativeFormView(model, owner, placement.rect);
  if (!created) {
    platform::showErrorMessage("TALVEK POS", created.error().text);
    return {};
  }
  std::unique_ptr<nativeFormView> view = std::move(*created);
  // This reference stays valid when the pointer is moved into closeForm, up to the reset there.
  nativeFormView& form = *view;
  model.attach(&form);
  // Captures locals by reference, which works because the form is pumped and closed before this
  // function returns.
  model.openChoice = [&model, &form](std::size_t field) {
    nativeChoose(model, form, model.fields()[field].Key, model.fields()[field].Choices);
  };
  nativeDialogs()[form.handle()] = {&model, &form, owner};

  std::function<void()> restore = nativeModalOwner(owner, nativeSignInOwner(model.options()));
  nativeShowPopup(form, false);
  recordStatus(model, form, owner);
  form.focusControl(model.initialFocus(), false);

  nativeThreadWakes wakes;
  while (!model.done) {
    // A false answer ends the loop with done still unset; the form is then closed in the usual way
    // and accepted keeps whatever value it had.
    if (!form.pumpMessage(wakes, false)) break;
  }
  closeForm(model, std::move(view));
  restore();
  wakes.restore();
  // Values typed into a form that was not accepted are dropped, but the secondary action is still
  // reported.
  return {model.accepted ? model.values : nativeValues{}, model.accepted, model.secondary};
}

}  // namespace

nativeFormResult nativeForm(windowHandle owner, const nativeFormOptions& form) {
  nativeFormOptions options = form;
  // Overrides whatever the caller set, so the entry point alone decides how the submit runs.
  options.asyncSubmit = false;
  return showForm(owner, std::move(options));
}

nativeFormResult nativeSignInForm(windowHandle owner, const nativeFormOptions& form) {
  nativeFormOptions options = form;
  options.asyncSubmit = true;
  return showForm(owner, std::move(options));
}

}  // namespace talvek
