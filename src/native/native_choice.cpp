/*
 * Shows a popup of choices beside a form field and blocks in its own message loop until the user
 * picks or leaves. An accepted choice is written into the field, which then gets the focus back.
 */
#include "native/native_choice.h"

#include "native/native_choice_model.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_form_view.h"
#include "native/native_popup_motion.h"

namespace talvek {

void nativeChoose(nativeFormModel& dialog, nativeFormView& form, std::string_view key,
                  const std::vector<std::string>& choices) {
  if (choices.empty()) return;
  int control = dialog.fieldControl(key);
  if (control == 0) return;
  frameRect anchor = form.controlScreenRect(control);
  frameRect rect = placeNativeChoice(anchor, primaryWorkArea(), choices.size(), dialog.scale());
  nativeChoiceModel model(choices, form.controlText(control), dialog.scale(), dialog.palette(),
                          dialog.font());
  model.width = rect.width();

  auto created = createNativeChoiceView(model, form, key, rect);
  if (!created) return;
  std::unique_ptr<nativeChoiceView> view = std::move(*created);
  // The registry keeps plain pointers to the local model and view, so the entry must be erased
  // before either is destroyed.
  nativeChoices()[view->handle()] = {&model, view.get()};

  nativeShowPopup(*view, false);
  nativeThreadWakes wakes;
  while (!model.done) {
    // When the pump stops early, the field changes only if the model was already accepted.
    if (!view->pumpMessage(wakes, false)) break;
  }
  if (model.accepted) form.setControlText(control, model.chosen());
  nativeShowPopup(*view, true);
  nativeChoices().erase(view->handle());
  view.reset();
  form.foreground();
  form.focusControl(control, false);
  form.repaintControl(control);
  wakes.restore();
}

}  // namespace talvek
