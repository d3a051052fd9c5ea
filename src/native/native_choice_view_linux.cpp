// The GTK window of a choice popup: a borderless rounded list under a form's choice
// field, drawn by the popup's model. It holds the pointer while open, so that a click
// anywhere else closes it even where no window manager moves the focus.

#include <gtk/gtk.h>

#include <string>

#include "native/cairo_canvas_linux.h"
#include "native/native_choice_model.h"
#include "native/native_popup_view_linux.h"

namespace talvek {
namespace {

// The Win32 key code the popup's model reacts to, or 0.
int keyCode(guint key) {
  // Keypad keys and Shift+Tab arrive as key values of their own, so they are folded into the one
  // code the model knows for each action.
  switch (key) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
      return keyTab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return keyReturn;
    case GDK_KEY_Escape:
      return keyEscape;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return keySpace;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return keyEnd;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return keyHome;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return keyUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return keyDown;
    default:
      break;
  }
  // The model compares with upper-case codes, so a typed s has to arrive as S. GDK's values for A
  // to Z and 0 to 9 equal their ASCII codes, which makes the cast enough.
  guint upper = gdk_keyval_to_upper(key);
  if ((upper >= GDK_KEY_A && upper <= GDK_KEY_Z) || (upper >= GDK_KEY_0 && upper <= GDK_KEY_9))
    return static_cast<int>(upper);
  // Keypad digits form a separate range: GDK_KEY_KP_7 becomes '7'.
  if (key >= GDK_KEY_KP_0 && key <= GDK_KEY_KP_9) return '0' + static_cast<int>(key - GDK_KEY_KP_0);
  // The model has no action for 0 and answers that no repaint is needed.
  return 0;
}

// Turns GTK events into calls on the model and queues a redraw when the model asks for one.
// Handlers end the popup only by way of the model's done flag; none of them hides or destroys the
// window, so it still exists when a handler returns.
class gtkChoiceView final : public gtkPopupView<nativeChoiceView> {
 public:
  explicit gtkChoiceView(nativeChoiceModel& model) : model_(model) {}

  // The pointer is given back before the window that holds it goes away, also when hideNow was not
  // called.
  ~gtkChoiceView() override {
    releasePointer();
    destroyWindow();
  }

  // Builds the window and connects its signals but does not show it. It must run once before
  // showNow, which uses both window_ and list_.
  void open(GtkWindow* form, std::string_view key, const frameRect& rect) {
    std::string title = "Choose " + std::string(key);
    createWindow(form, nativeChoiceClass, title.c_str(), rect,
                 static_cast<std::int32_t>(14 * model_.scale));
    list_ = gtk_drawing_area_new();
    // A drawing area does not take the focus by default, and showNow gives it the focus.
    gtk_widget_set_can_focus(list_, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), list_);
    on<onDraw>(list_, "draw");
    // Pointer events reach the window itself while it holds the pointer, and come up
    // from the list (which fills it, so the coordinates agree) otherwise.
    constexpr int pointer =
        GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK;
    gtk_widget_add_events(list_, pointer);
    gtk_widget_add_events(window_, pointer);
    on<onMotion>(window_, "motion-notify-event");
    on<onScroll>(window_, "scroll-event");
    on<onPress>(window_, "button-press-event");
    on<onKey>(window_, "key-press-event");
    on<onFocusOut>(window_, "focus-out-event");
    on<onDelete>(window_, "delete-event");
    // Creates the underlying GdkWindow now, while the popup is still hidden.
    gtk_widget_realize(window_);
  }

  std::int32_t slideRise() override { return 0; }

  void showNow() override {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(list_);
    // Comes after the window is shown, because GDK refuses a grab for a window that is not
    // viewable.
    holdPointer();
    gtk_widget_queue_draw(window_);
  }

  void hideNow() override {
    releasePointer();
    gtk_widget_hide(window_);
  }

  void repaint() override { gtk_widget_queue_draw(list_); }

  // A handler failed with an exception (see gtkEdge): the popup closes, the form stays.
  void failedAtEdge() noexcept { model_.deactivate(); }

 private:
  // Handlers go through gtkEdge, which keeps exceptions out of GTK.
  template <auto handler>
  void on(gpointer instance, const char* signal) {
    connectAtEdge<gtkChoiceView, handler>(instance, signal, this);
  }

  // If the grab fails the popup still works, and losing the focus still closes it. Passing FALSE
  // for owner events sends pointer events to this window even when the pointer is over another
  // window of the application.
  void holdPointer() {
    GdkWindow* surface = gtk_widget_get_window(window_);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    if (surface == nullptr || seat == nullptr) return;
    grabbed_ = gdk_seat_grab(seat, surface, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr,
                             nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS;
    // Kept only after success, so releasePointer ungrabs the very seat that was grabbed.
    if (grabbed_) seat_ = seat;
  }

  // Clearing the flag makes a second call harmless: hideNow and the destructor both call this.
  void releasePointer() {
    if (grabbed_) gdk_seat_ungrab(seat_);
    grabbed_ = false;
  }

  // Once a choice is made, events still in the queue must not move the highlight, since chosen()
  // reads the label at the current index.
  bool closing() const { return dropInput() || model_.done; }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<gtkChoiceView*>(data);
    cairoCanvas canvas(cr);
    self->model_.paint(canvas);
    return TRUE;
  }

  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<gtkChoiceView*>(data);
    // Returning TRUE even for ignored events keeps them from further GTK handling.
    if (self->closing()) return TRUE;
    if (self->model_.mouse(static_cast<std::int32_t>(event->y), false)) self->repaint();
    return TRUE;
  }

  // Presses reach the popup's window wherever they are while it holds the pointer;
  // one outside it closes it.
  static gboolean onPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<gtkChoiceView*>(data);
    // GTK reports a double click as an extra event besides the two presses; only the plain presses
    // count.
    if (self->closing() || event->type != GDK_BUTTON_PRESS) return TRUE;
    // Root coordinates do not depend on which widget got the event. With the popup's top at 247, a
    // press at 300 gives y 53, which is row 1 at scale 1.
    double x = event->x_root - self->rect_.Left;
    double y = event->y_root - self->rect_.Top;
    if (x < 0 || y < 0 || x >= self->rect_.width() || y >= self->rect_.height()) {
      self->model_.deactivate();
      return TRUE;
    }
    // A press of any button outside closes the popup, but inside only the primary button chooses.
    if (event->button != 1) return TRUE;
    self->model_.mouse(static_cast<std::int32_t>(y), true);
    // Not tied to the model's answer, so a press redraws even when the highlight did not change.
    self->repaint();
    return TRUE;
  }

  static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<gtkChoiceView*>(data);
    if (self->closing()) return TRUE;
    int delta = 0;
    if (event->direction == GDK_SCROLL_DOWN) delta = -120;
    if (event->direction == GDK_SCROLL_UP) delta = 120;
    // Only the sign of a smooth scroll counts, so each event moves one row however small it is.
    // GDK's positive delta_y is downward, the opposite of the model's sign. A zero delta leaves
    // the list as it is.
    if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0)
      delta = event->delta_y > 0 ? -120 : 120;
    if (self->model_.wheel(delta)) self->repaint();
    return TRUE;
  }

  static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<gtkChoiceView*>(data);
    if (self->closing()) return TRUE;
    if (self->model_.key(keyCode(event->keyval))) self->repaint();
    // The key stops here even when it did nothing, so GTK's own focus navigation does not act on
    // Tab or the arrows.
    return TRUE;
  }

  static gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<gtkChoiceView*>(data);
    if (!self->dropInput()) self->model_.deactivate();
    // FALSE lets GTK go on with its own handling of the focus change.
    return FALSE;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<gtkChoiceView*>(data);
    if (!self->dropInput()) self->model_.deactivate();
    // TRUE stops GTK from destroying the window by default; that is left to the destructor.
    return TRUE;
  }

  // Held by reference, so the model must outlive the view.
  nativeChoiceModel& model_;
  GtkWidget* list_ = nullptr;
  GdkSeat* seat_ = nullptr;
  bool grabbed_ = false;
};

}  // namespace

result<std::unique_ptr<nativeChoiceView>> createNativeChoiceView(nativeChoiceModel& model,
                                                                 nativeFormView& form,
                                                                 std::string_view key,
                                                                 const frameRect& rect) {
  auto view = std::make_unique<gtkChoiceView>(model);
  // The form's handle has to be a GtkWindow here. This path has no failure result of its own.
  view->open(GTK_WINDOW(form.handle()), key, rect);
  return view;
}

}  // namespace talvek
