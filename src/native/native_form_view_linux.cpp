// The GTK window of a native form: a borderless rounded window over its owner whose
// face, labels and buttons are drawn by the form's model through a Cairo canvas, with
// GtkEntry text fields in the field panels.

#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "native/cairo_canvas_linux.h"
#include "native/native_form.h"
#include "native/native_form_model.h"
#include "native/native_popup_view_linux.h"
#include "platform/gtk_display_linux.h"

namespace talvek {
namespace {

constexpr gunichar hiddenCharacter = 0x25CF;  // "●"
// GTK counts this in characters, not bytes, and cuts text set from code as well as typed text: 130
// letters come back as 128.
constexpr int textLimit = 128;

// "#rrggbb" is seven characters plus the terminator, so the buffer fits exactly as long as a
// channel stays within 0 to 255. The CSS in makeStyle depends on the two-digit form.
std::string cssColour(nativeColor colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colorRed(colour), colorGreen(colour),
                colorBlue(colour));
  return text;
}

// GDK gives the main and the keypad Enter different key values, so a test for one would leave the
// other dead.
bool isEnterKey(guint key) {
  return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

// The window thread's way back from the submit task: the view clears it when it goes.
struct submitLink {
  // Guards model, which the view's destructor clears and the callback queued by postSubmitDone
  // reads.
  std::mutex mutex;
  nativeFormModel* model = nullptr;
};

// GTK events become calls on the model (command, enter, escape, close), and the model answers
// through the overridden methods, which look widgets up by control id. Painting runs the same way:
// a draw handler wraps GTK's Cairo context in a canvas and lets the model or its palette decide
// what appears. The model is held by reference and must outlive the view.
class gtkFormView final : public gtkPopupView<nativeFormView> {
 public:
  // Builds no widgets yet: window_ and the controls exist after open, which has to run before the
  // other methods are used.
  gtkFormView(nativeFormModel& model, GtkWindow* owner)
      : model_(model), owner_(owner), link_(std::make_shared<submitLink>()) {
    link_->model = &model;
  }

  // The window goes first, so a handler set off by its teardown still finds the members alive.
  // Clearing the link then turns a submit result still waiting in the main loop into a no-op. The
  // last unref drops the view's own reference to the style provider.
  ~gtkFormView() override {
    destroyWindow();
    {
      std::lock_guard lock(link_->mutex);
      link_->model = nullptr;
    }
    stopShakeTimer();
    if (css_ != nullptr) g_object_unref(css_);
  }

  // Builds and realizes the window with its controls and leaves showing it to showNow. The
  // rectangle is already in scaled pixels, whereas the control boxes of the layout are scaled here
  // one by one.
  void open(const frameRect& rect) {
    double scale = model_.scale();
    createWindow(owner_, nativeFormClass, model_.options().title.c_str(), rect,
                 static_cast<std::int32_t>(22 * scale));
    on<onKey>(window_, "key-press-event");
    on<onDelete>(window_, "delete-event");

    fixed_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
    face_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(face_, rect.width(), rect.height());
    on<onDrawFace>(face_, "draw");
    gtk_fixed_put(GTK_FIXED(fixed_), face_, 0, 0);

    // Has to come before the controls are made, because each entry is given css_ as it is created.
    makeStyle();
    GList* chain = nullptr;
    for (const auto& spec : model_.layout().controls) {
      GtkWidget* widget = makeControl(spec);
      frameRect box = scaledControlBox(spec.box, scale);
      gtk_widget_set_size_request(widget, box.width(), box.height());
      gtk_fixed_put(GTK_FIXED(fixed_), widget, box.Left, box.Top);
      // A control with id 0 is placed and drawn but can't be looked up or focused by id. Zero is
      // also the answer "no control" of focusedControl and entryId, so a real control needs
      // another id.
      if (spec.id == 0) continue;
      controls_[spec.id] = widget;
      // Labels and the feedback line can't take the focus and so stay out of the Tab order. GTK
      // copies the chain, which is why the list is freed right after it is handed over.
      if (gtk_widget_get_can_focus(widget)) chain = g_list_append(chain, widget);
    }
    // Tab follows the order the controls were made in, as on Windows.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(fixed_), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
    // Realizing creates the GdkWindow that the modal hint is set on. Before this
    // gtk_widget_get_window gives null. Doing it ahead of showNow has the hint in place when the
    // window first appears.
    gtk_widget_realize(window_);
    // Modal to its owner for the window manager too, except over the sign-in owner, which
    // stays enabled. Only the hint: a GTK modal grab would also take the input of the
    // choice popups the form opens.
    if (owner_ != nullptr && owner_ != nativeSignInOwner(model_.options()))
      gdk_window_set_modal_hint(gtk_widget_get_window(window_), TRUE);
  }

  // The fraction is cut off, not rounded: a scale of 1.25 gives 10, and 1.1 gives 8 from 8.8.
  std::int32_t slideRise() override { return static_cast<std::int32_t>(8 * model_.scale()); }

  void showNow() override {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    focusControl(model_.initialFocus(), false);
    gtk_widget_queue_draw(window_);
  }

  // An entry is asked directly, since the user edits its text in the widget. The other controls
  // have their text in texts_, where a choice field's current value is found too. An unknown id
  // gives an empty string.
  std::string controlText(int id) override {
    GtkWidget* widget = controlOf(id);
    if (widget != nullptr && GTK_IS_ENTRY(widget)) return gtk_entry_get_text(GTK_ENTRY(widget));
    auto found = texts_.find(id);
    return found == texts_.end() ? std::string() : found->second;
  }

  void setControlText(int id, std::string_view text) override {
    GtkWidget* widget = controlOf(id);
    if (widget == nullptr) return;
    if (GTK_IS_ENTRY(widget)) {
      // The copy supplies the terminator that a string_view doesn't promise. Changing the text
      // emits "changed", so the model receives editChange from inside this call and must be ready
      // for it.
      gtk_entry_set_text(GTK_ENTRY(widget), std::string(text).c_str());
      return;
    }
    texts_[id] = text;
    gtk_widget_queue_draw(widget);
  }

  // Nothing is stored here: onDrawButton reads the state back from the widget when it draws.
  void enableControl(int id, bool enabled) override {
    if (GtkWidget* widget = controlOf(id)) gtk_widget_set_sensitive(widget, enabled);
  }

  // Asks for the window's focus widget, which stays set while another window is active, so the
  // answer doesn't drop to 0 when a choice popup takes the keyboard. It is 0 when nothing has the
  // focus or the focused widget has no id.
  int focusedControl() override {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
    for (const auto& [id, widget] : controls_) {
      if (widget == focus) return id;
    }
    return 0;
  }

  // A plain grab would make GtkEntry select its whole text by default, so entries are focused
  // without selecting and the selection is made only when asked for. The end position -1 means up
  // to the end of the text.
  void focusControl(int id, bool selectAll) override {
    GtkWidget* widget = controlOf(id);
    if (widget == nullptr) return;
    if (GTK_IS_ENTRY(widget)) {
      gtk_entry_grab_focus_without_selecting(GTK_ENTRY(widget));
      if (selectAll) gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
    } else {
      gtk_widget_grab_focus(widget);
    }
  }

  // Deals with a selection that already exists at the moment of showing. Selections made later,
  // while the text is visible, are caught by onSecretSelection.
  void showSecret(int id, bool visible) override {
    GtkWidget* widget = controlOf(id);
    if (widget == nullptr || !GTK_IS_ENTRY(widget)) return;
    gtk_entry_set_visibility(GTK_ENTRY(widget), visible);
    // A selection made while hidden would now be served as the password.
    if (visible) releasePrimary(widget);
    gtk_widget_queue_draw(widget);
  }

  void repaint() override { gtk_widget_queue_draw(window_); }

  void repaintControl(int id) override {
    if (GtkWidget* widget = controlOf(id)) gtk_widget_queue_draw(widget);
  }

  // The area is in the coordinates of the face, which equal those of the window because the face
  // sits at 0, 0 of the fixed container.
  void repaintArea(const frameRect& area) override {
    gtk_widget_queue_draw_area(face_, area.Left, area.Top, area.width(), area.height());
    // The entries sit over the panels and must show the border change through.
    for (const auto& [id, widget] : controls_) {
      if (GTK_IS_ENTRY(widget)) gtk_widget_queue_draw(widget);
    }
  }

  // Adds the control's place inside the window to the window's own place on the screen. With the
  // window at Left 100, a control at x 20 that is 80 wide spans 120 to 200, the right edge being
  // exclusive. An unknown id gives an empty rectangle.
  frameRect controlScreenRect(int id) override {
    GtkWidget* widget = controlOf(id);
    if (widget == nullptr) return {};
    gint x = 0;
    gint y = 0;
    gtk_widget_translate_coordinates(widget, window_, 0, 0, &x, &y);
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    return {rect_.Left + x, rect_.Top + y, rect_.Left + x + box.width, rect_.Top + y + box.height};
  }

  // The number is the widget pointer itself, or 0 for an unknown id. It owns nothing and is valid
  // as long as the window lives.
  std::uintptr_t controlHandle(int id) override {
    return reinterpret_cast<std::uintptr_t>(controlOf(id));
  }

  // Stops a running timer first, since shakeTimer_ can remember one source and a second would go
  // on ticking unreachable. An interval of 16 ms gives about 62 ticks a second.
  bool startShakeTimer() override {
    stopShakeTimer();
    shakeTimer_ = g_timeout_add(16, gtkEdge<gtkFormView, onShake>::call, this);
    return shakeTimer_ != 0;
  }

  // Zeroing the id makes a second call harmless, as GLib complains about removing a source that is
  // gone. It also tells onShake that the timer was stopped during its tick.
  void stopShakeTimer() override {
    if (shakeTimer_ != 0) g_source_remove(shakeTimer_);
    shakeTimer_ = 0;
  }

  // Queues the model's submitDone on the main loop, so a submit task on another thread needn't
  // touch GTK. The heap copy of the shared pointer keeps the link alive even if the view goes
  // first, and the destroy function at the end frees that copy whether or not the callback ran.
  void postSubmitDone() override {
    auto* link = new std::shared_ptr<submitLink>(link_);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto& shared = *static_cast<std::shared_ptr<submitLink>*>(data);
          nativeFormModel* model = nullptr;
          {
            // The lock covers just the read of the pointer. Held across submitDone, it would
            // deadlock if the form were destroyed in there, because the view's destructor takes
            // the same mutex. Using the pointer afterwards relies on the view being destroyed on
            // this same thread.
            std::lock_guard lock(shared->mutex);
            model = shared->model;
          }
          // The view went while the result was waiting, so there is nobody left to tell.
          if (model == nullptr) return gboolean(G_SOURCE_REMOVE);
          // An exception must not travel through GLib's C frames, so it ends here and becomes the
          // form's failure text.
          try {
            model->submitDone();
          } catch (...) {
            model->showFailure(nativeRequestFailedText);
          }
          return gboolean(G_SOURCE_REMOVE);
        },
        link, [](gpointer data) { delete static_cast<std::shared_ptr<submitLink>*>(data); });
  }

  void foreground() override { gtk_window_present(GTK_WINDOW(window_)); }

  // An owner that isn't realized has no GdkWindow yet and counts as not minimized.
  bool ownerMinimized() override {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(owner_));
    return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
  }

  // A handler failed with an exception (see gtkEdge).
  void failedAtEdge() noexcept {
    // Forgetting the press keeps a button from staying drawn as held down, and stopping the timer
    // keeps a failing tick from failing again every 16 ms.
    pressed_ = 0;
    stopShakeTimer();
    model_.showFailure(nativeRequestFailedText);
  }

 private:
  // Handlers go through gtkEdge, which keeps exceptions out of GTK.
  template <auto handler>
  void on(gpointer instance, const char* signal) {
    // The view itself travels as the signal's data, so the widgets must not outlive it. The
    // destructor sees to that by destroying the window.
    connectAtEdge<gtkFormView, handler>(instance, signal, this);
  }

  // Uses find and not the index operator, which would add a null widget to the map for each
  // unknown id and hand it to the loops over controls_.
  GtkWidget* controlOf(int id) {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
  }

  // The entries take the field colours and lose GTK's own frame: the model draws the
  // panel around them.
  void makeStyle() {
    const nativePalette& p = model_.palette();
    nativeFontSpec font = model_.font();
    std::string text = cssColour(p.text);
    // The font height is expected as a negative pixel size: -15 becomes "font-size: 15px". Zero
    // padding and min-height let an entry shrink to its box in the layout where the theme would
    // ask for more room.
    std::string css = "entry { background: " + cssColour(p.field) + "; color: " + text +
                      "; border: none; box-shadow: none; outline: none; padding: 0; min-height: 0; "
                      "border-radius: 0; font-family: \"" +
                      font.face + "\", sans-serif; font-size: " + std::to_string(-font.height) +
                      "px; caret-color: " + text + "; } " +
                      "entry selection { background: " + cssColour(p.accent) +
                      "; color: #ffffff; } " + "entry:disabled { color: " + cssColour(p.muted) +
                      "; }";
    css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
  }

  // Makes either a GtkEntry, which keeps its own text and is painted by GTK, or a drawing area,
  // whose text lives in texts_ and whose look comes from a draw handler. The widget is returned
  // without a parent, and gtk_fixed_put in open takes it over.
  GtkWidget* makeControl(const nativeControlSpec& spec) {
    GtkWidget* widget = nullptr;
    if (spec.kind == nativeControlKind::text) {
      widget = gtk_entry_new();
      GtkEntry* entry = GTK_ENTRY(widget);
      gtk_entry_set_max_length(entry, textLimit);
      gtk_entry_set_has_frame(entry, FALSE);
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css_),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      // The first text goes in before "changed" is connected, so filling the form doesn't reach
      // the model as an edit.
      gtk_entry_set_text(entry, spec.text.c_str());
      if (spec.secret) {
        gtk_entry_set_visibility(entry, FALSE);
        gtk_entry_set_invisible_char(entry, hiddenCharacter);
        // A selection has two ends. Shift with an arrow key moves the cursor and leaves the bound
        // in place, so both properties are watched. The handler needs no view, hence the null data
        // and the direct connection.
        g_signal_connect(widget, "notify::selection-bound", G_CALLBACK(onSecretSelection), nullptr);
        g_signal_connect(widget, "notify::cursor-position", G_CALLBACK(onSecretSelection), nullptr);
      }
      if (spec.readOnly) gtk_editable_set_editable(GTK_EDITABLE(widget), FALSE);
      on<onChanged>(widget, "changed");
      on<onEntryFocus>(widget, "focus-in-event");
      on<onEntryFocus>(widget, "focus-out-event");
      return widget;
    }
    widget = gtk_drawing_area_new();
    texts_[spec.id] = spec.text;
    if (spec.kind == nativeControlKind::label || spec.kind == nativeControlKind::feedback) {
      // The field index travels on the widget, where onDrawLabel reads it back to take the label
      // from the model's fields and not from texts_.
      g_object_set_data(G_OBJECT(widget), "talvek-field", GINT_TO_POINTER(spec.field));
      if (spec.kind == nativeControlKind::label) {
        on<onDrawLabel>(widget, "draw");
      } else {
        on<onDrawFeedback>(widget, "draw");
      }
      return widget;
    }
    // Buttons and choice fields are drawn by the model and take the focus.
    g_object_set_data(G_OBJECT(widget), "talvek-id", GINT_TO_POINTER(spec.id));
    // A drawing area doesn't take the focus or ask for button and key events by itself. Without
    // these two calls the handlers below would stay silent.
    gtk_widget_set_can_focus(widget, TRUE);
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                      GDK_FOCUS_CHANGE_MASK | GDK_LEAVE_NOTIFY_MASK);
    on<onDrawButton>(widget, "draw");
    on<onButtonPress>(widget, "button-press-event");
    on<onButtonRelease>(widget, "button-release-event");
    on<onButtonKey>(widget, "key-press-event");
    on<onButtonKey>(widget, "key-release-event");
    on<onButtonFocus>(widget, "focus-in-event");
    on<onButtonFocus>(widget, "focus-out-event");
    return widget;
  }

  // A widget without the tag gives 0, since a missing pointer converts to zero. The tag is set on
  // buttons and choice fields; entries are looked up with entryId.
  static int idOf(GtkWidget* widget) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "talvek-id"));
  }

  int entryId(GtkWidget* widget) {
    for (const auto& [id, control] : controls_) {
      if (control == widget) return id;
    }
    return 0;
  }

  static gboolean onDrawFace(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    cairoCanvas canvas(cr);
    // The focus is read at drawing time, so a focus change becomes visible on the face with its
    // next repaint.
    self->model_.paintContent(canvas, self->focusedControl());
    return TRUE;
  }

  // Starts at 0, 0 because GTK moves the Cairo origin to the widget's corner before it emits
  // "draw".
  static frameRect widgetRect(GtkWidget* widget) {
    return {0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
  }

  static gboolean onDrawLabel(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    // Must be a valid index into the model's fields, as it is used there directly.
    int field = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "talvek-field"));
    cairoCanvas canvas(cr);
    const nativePalette& p = self->model_.palette();
    nativeFill(canvas, widgetRect(widget), p.background);
    nativeDrawText(canvas, self->model_.boldFont(), self->model_.fields()[field].Label,
                   widgetRect(widget), p.text, textWordBreak);
    return TRUE;
  }

  static gboolean onDrawFeedback(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    cairoCanvas canvas(cr);
    const nativePalette& p = self->model_.palette();
    nativeFill(canvas, widgetRect(widget), p.background);
    // The text is looked up under feedbackLineId, not under the widget's own id, so setControlText
    // with that id is what changes the line.
    nativeDrawText(canvas, self->model_.font(), self->texts_[feedbackLineId], widgetRect(widget),
                   self->model_.feedbackColour(), textWordBreak);
    return TRUE;
  }

  // The three states are worked out afresh at each draw, so a change of state needs no more than a
  // queued redraw. Comparing with pressed_ relies on button ids not being 0, its value for "none".
  static gboolean onDrawButton(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    int id = idOf(widget);
    cairoCanvas canvas(cr);
    self->model_.drawButton(canvas, id, widgetRect(widget), self->texts_[id],
                            {.focused = gtk_widget_has_focus(widget) != FALSE,
                             .pressed = self->pressed_ == id,
                             .disabled = !gtk_widget_is_sensitive(widget)});
    return TRUE;
  }

  static gboolean onButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    // A double click delivers its second plain press and then an extra event of the double-press
    // type. The type test drops that extra one, so two clicks stay two presses.
    if (self->dropInput() || event->button != 1 || event->type != GDK_BUTTON_PRESS) return TRUE;
    gtk_widget_grab_focus(widget);
    self->pressed_ = idOf(widget);
    gtk_widget_queue_draw(widget);
    return TRUE;
  }

  // A click needs the press and the release on the same control. GTK sends the release to the
  // pressed widget even when the pointer has left it, so the position is checked: on a button 80
  // wide, x 79.5 counts, while 80 or a negative value cancels.
  static gboolean onButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    int id = idOf(widget);
    if (self->dropInput() || event->button != 1 || self->pressed_ != id) return TRUE;
    // Cleared before the command runs, so whatever the command does to the form, the button no
    // longer counts as held.
    self->pressed_ = 0;
    gtk_widget_queue_draw(widget);
    bool inside = event->x >= 0 && event->y >= 0 &&
                  event->x < gtk_widget_get_allocated_width(widget) &&
                  event->y < gtk_widget_get_allocated_height(widget);
    if (inside) self->model_.command(id, buttonClicked);
    return TRUE;
  }

  // Space presses and releases a focused button, as on Windows.
  static gboolean onButtonKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    // Other keys are passed on, which keeps Tab working. Enter doesn't get this far, because the
    // window's onKey sees keys before the focused widget.
    if (event->keyval != GDK_KEY_space && event->keyval != GDK_KEY_KP_Space) return FALSE;
    int id = idOf(widget);
    if (event->type == GDK_KEY_PRESS) {
      // Auto-repeat sends more presses while the key is held, and they just set the same id again.
      // The command waits for the release, and a release without a press on this button does
      // nothing.
      self->pressed_ = id;
    } else if (self->pressed_ == id) {
      self->pressed_ = 0;
      self->model_.command(id, buttonClicked);
    }
    gtk_widget_queue_draw(widget);
    return TRUE;
  }

  static gboolean onButtonFocus(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    // A button that loses the focus while held forgets the press, so the release that follows
    // doesn't click it.
    if (!event->in && self->pressed_ == idOf(widget)) self->pressed_ = 0;
    gtk_widget_queue_draw(widget);
    return FALSE;
  }

  // The model hears of focus changes as the edit notifications it handles. Returning FALSE is
  // needed for GtkEntry's own focus handling, such as its cursor, to run as well.
  static gboolean onEntryFocus(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    self->model_.command(self->entryId(widget), event->in ? editSetFocus : editKillFocus);
    return FALSE;
  }

  // A GtkEntry publishes its selected text as the X PRIMARY selection, which every
  // program on the display can read, and serves it as the entry shows it when asked.
  // Hidden, that is a row of dots; shown, it would be the password, so a shown secret
  // field gives PRIMARY up (GTK then drops the selection too). GtkEntry takes PRIMARY
  // only after it announces the new selection, so the release runs on the next turn of
  // the loop, at a priority above the X events that could ask for it.
  static void onSecretSelection(GObject* entry, GParamSpec*, gpointer) {
    if (!gtk_entry_get_visibility(GTK_ENTRY(entry)) ||
        !gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), nullptr, nullptr))
      return;
    // The callback runs after this handler has returned, so it holds a reference to the entry,
    // which the last argument drops again. The entry can thus be destroyed in between without
    // leaving a dangling pointer.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer entry) {
          releasePrimary(GTK_WIDGET(entry));
          return gboolean(G_SOURCE_REMOVE);
        },
        g_object_ref(entry), g_object_unref);
  }

  static void releasePrimary(GtkWidget* entry) {
    GtkClipboard* primary = gtk_widget_get_clipboard(entry, GDK_SELECTION_PRIMARY);
    // PRIMARY may by now belong to another widget or program, whose selection must be left alone.
    if (gtk_clipboard_get_owner(primary) == G_OBJECT(entry)) gtk_clipboard_clear(primary);
  }

  static void onChanged(GtkEditable* editable, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    self->model_.command(self->entryId(GTK_WIDGET(editable)), editChange);
  }

  // Enter and Escape belong to the form whatever control has the focus.
  static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    if (self->dropInput()) return TRUE;
    if (isEnterKey(event->keyval)) {
      self->model_.enter(self->focusedControl());
      return TRUE;
    }
    if (event->keyval == GDK_KEY_Escape) {
      self->model_.escape();
      return TRUE;
    }
    return FALSE;
  }

  // TRUE keeps GTK from destroying the window by itself. Whether and when it goes is decided
  // through the model's close.
  static gboolean onDelete(GtkWidget* window, GdkEvent*, gpointer data) {
    // Insensitive while a form of its own is open over it, as its owner is.
    if (gtk_widget_get_sensitive(window)) static_cast<gtkFormView*>(data)->model_.close();
    return TRUE;
  }

  static gboolean onShake(gpointer data) {
    auto* self = static_cast<gtkFormView*>(data);
    self->model_.shakeTick(nativeFormModel::clock::now());
    // The tick may have called stopShakeTimer. The id is then 0 and the source already removed.
    return self->shakeTimer_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  nativeFormModel& model_;
  // Borrowed, and may be null: open tests for that before it sets the modal hint.
  GtkWindow* owner_;
  std::shared_ptr<submitLink> link_;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* face_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  // Ids to widgets that the window owns. Just controls with an id other than 0 are entered.
  std::map<int, GtkWidget*> controls_;
  std::map<int, std::string> texts_;  // captions of the drawn controls
  // The id of the drawn control held down by mouse or Space, 0 for none.
  int pressed_ = 0;
  guint shakeTimer_ = 0;
};

// A canvas over a small image surface, for measuring text.
class measuringCanvas final : public nativeCanvas {
 public:
  measuringCanvas()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
        cr_(cairo_create(surface_)),
        canvas_(cr_) {}
  ~measuringCanvas() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  void fill(const frameRect& rect, nativeColor colour) override { canvas_.fill(rect, colour); }
  void roundBox(const frameRect& rect, nativeColor face, nativeColor line,
                std::int32_t corner) override {
    canvas_.roundBox(rect, face, line, corner);
  }
  void ellipse(const frameRect& rect, nativeColor line) override { canvas_.ellipse(rect, line); }
  void setPixel(std::int32_t x, std::int32_t y, nativeColor colour) override {
    canvas_.setPixel(x, y, colour);
  }
  void text(const nativeFontSpec& font, std::string_view text, const frameRect& rect,
            nativeColor colour, std::uint32_t flags) override {
    canvas_.text(font, text, rect, colour, flags);
  }
  frameRect measureText(const nativeFontSpec& font, std::string_view text, const frameRect& rect,
                        std::uint32_t flags) override {
    return canvas_.measureText(font, text, rect, flags);
  }
  void image(const frameRect& rect, const nativePixels& pixels) override {
    canvas_.image(rect, pixels);
  }
  void icon(const frameRect& rect) override { canvas_.icon(rect); }

 private:
  // Members are initialised in the order they are declared, and each of these three is built from
  // the one before, so the order must stay.
  cairo_surface_t* surface_;
  cairo_t* cr_;
  cairoCanvas canvas_;
};

GtkWindow* gtkWindowOf(windowHandle window) { return static_cast<GtkWindow*>(window); }

}  // namespace

// Returns a failure when there is no display, before any GTK object is made. On success the caller
// owns a window that is built but not yet shown, and the model must outlive it.
result<std::unique_ptr<nativeFormView>> createNativeFormView(nativeFormModel& model,
                                                             windowHandle owner,
                                                             const frameRect& rect) {
  if (!platform::gtkDisplayReady()) return fail("Could not create the login popup.");
  auto view = std::make_unique<gtkFormView>(model, gtkWindowOf(owner));
  view->open(rect);
  return view;
}

// Needs no window: the measuring surface is independent of any screen.
std::unique_ptr<nativeCanvas> nativeMeasuringCanvas(windowHandle) {
  return std::make_unique<measuringCanvas>();
}

bool nativeWindowEnabled(windowHandle window) {
  return gtk_widget_get_sensitive(GTK_WIDGET(gtkWindowOf(window))) != FALSE;
}

// Calls aren't counted: a single enable undoes any number of disables.
void enableNativeWindow(windowHandle window, bool enabled) {
  gtk_widget_set_sensitive(GTK_WIDGET(gtkWindowOf(window)), enabled);
}

void foregroundNativeWindow(windowHandle window) { gtk_window_present(gtkWindowOf(window)); }

bool nativeWindowVisible(windowHandle window) {
  return gtk_widget_get_visible(GTK_WIDGET(gtkWindowOf(window))) != FALSE;
}

}  // namespace talvek
