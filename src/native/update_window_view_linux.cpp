// The GTK window of the update progress window: a titled top-level window whose face
// the model paints through a Cairo canvas.

#include <gtk/gtk.h>

#include <memory>
#include <mutex>

#include "native/cairo_canvas_linux.h"
#include "native/native_appearance.h"
#include "native/update_window_view.h"
#include "platform/gtk_display_linux.h"

namespace talvek {
namespace {

// GDK gives the main, the keypad and the ISO Enter key values of their own.
bool isEnterKey(guint key) {
  return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

class gtkUpdateView;

// How the work task reaches the window thread: the view clears it when it goes, so a
// request still queued then finds no window.
struct updateViewLink {
  std::mutex mutex;
  gtkUpdateView* view = nullptr;
};

// The signal handlers and the timer carry a bare pointer to the view, so the destructor has to
// detach them before it ends. The window may also go first, through a key, a click or a close
// request; onDestroy then clears window_.
class gtkUpdateView final : public updateWindowView {
 public:
  explicit gtkUpdateView(updateWindowModel& model)
      : model_(model),
        link_(std::make_shared<updateViewLink>()),
        loop_(g_main_loop_new(nullptr, FALSE)) {
    link_->view = this;
  }

  ~gtkUpdateView() override {
    {
      // The lock covers the pointer, not the action that follows reading it, so the view must be
      // destroyed on the window thread.
      std::lock_guard lock(link_->mutex);
      link_->view = nullptr;
    }
    stopTimer();
    if (window_ != nullptr) {
      // Disconnected first, so that destroying the window here does not call back into a view that
      // is going.
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
    }
    g_main_loop_unref(loop_);
  }
  gtkUpdateView(const gtkUpdateView&) = delete;
  gtkUpdateView& operator=(const gtkUpdateView&) = delete;

  void open() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    // Through a string, because GTK expects a terminating null and a string_view does not promise
    // one.
    gtk_window_set_title(window, std::string(updateWindowTitle).c_str());
    gtk_window_set_role(window, std::string(updateWindowClass).c_str());
    // The layout is computed once for one size; the window takes that size from the drawing area's
    // request.
    gtk_window_set_resizable(window, FALSE);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);

    face_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(face_, model_.width(), model_.height());
    // A drawing area gets no button presses unless it asks for them.
    gtk_widget_add_events(face_, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(face_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(face_, "button-press-event", G_CALLBACK(onButton), this);
    gtk_container_add(GTK_CONTAINER(window_), face_);

    frameRect rect = placeUpdateWindow(primaryWorkArea(), model_.width(), model_.height());
    gtk_window_move(window, rect.Left, rect.Top);
    gtk_widget_show_all(window_);
    gtk_window_present(window);
    // The id stays 0 when the model does not move, which stopTimer reads as no timer.
    if (model_.moving()) timer_ = g_timeout_add(updateAnimationTick.count(), onTick, this);
  }

  void repaint() override {
    // face_ is not cleared when the window goes; onWindowThread checks window_ before it runs
    // this.
    onWindowThread([](gtkUpdateView& view) { gtk_widget_queue_draw(view.face_); });
  }

  void postClose() override {
    onWindowThread([](gtkUpdateView& view) { view.closeRequest(); });
  }

  void run() override {
    // A window that has gone already has quit the loop. Running it now would wait for a quit that
    // does not come again.
    if (window_ != nullptr) g_main_loop_run(loop_);
  }

 private:
  using request = void (*)(gtkUpdateView&);

  // Runs the request on the window thread, unless the view has gone by then.
  void onWindowThread(request action) {
    // Holds the link and not the view, so the link outlives the view for as long as a request is
    // queued.
    struct queued {
      std::shared_ptr<updateViewLink> link;
      request action;
    };
    // Idle sources may be added from any thread. The priority is above the usual idle one, so
    // redraws do not hold the request back, and the last argument frees the call even if it is
    // removed without running.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* call = static_cast<queued*>(data);
          gtkUpdateView* view = nullptr;
          {
            std::lock_guard lock(call->link->mutex);
            view = call->link->view;
          }
          // The view can outlast its window, for example when the user has closed it but run's
          // caller still holds the view.
          if (view != nullptr && view->window_ != nullptr) call->action(*view);
          return gboolean(G_SOURCE_REMOVE);
        },
        new queued{link_, action}, [](gpointer data) { delete static_cast<queued*>(data); });
  }

  void closeRequest() {
    if (model_.closeRequested()) gtk_widget_destroy(window_);
  }

  void stopTimer() {
    // GLib complains about an id it no longer knows, so the id is cleared and a second call does
    // nothing.
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<gtkUpdateView*>(data)->closeRequest();
    // Keeps GTK from destroying the window itself, whatever the model answered.
    return TRUE;
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<gtkUpdateView*>(data);
    self->window_ = nullptr;
    self->stopTimer();
    // Lets run return, whichever way the window was destroyed.
    g_main_loop_quit(self->loop_);
  }

  static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<gtkUpdateView*>(data);
    bool closing = isEnterKey(event->keyval) || event->keyval == GDK_KEY_Escape;
    if (closing && self->model_.enterOrEscape()) gtk_widget_destroy(self->window_);
    return TRUE;
  }

  static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<gtkUpdateView*>(data);
    // A double click sends its presses and then an event of another type, which the type check
    // leaves out.
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS && self->model_.clicked())
      gtk_widget_destroy(self->window_);
    return TRUE;
  }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<gtkUpdateView*>(data);
    cairoCanvas canvas(cr);
    self->model_.paint(canvas, currentNativePalette());
    return TRUE;
  }

  static gboolean onTick(gpointer data) {
    auto* self = static_cast<gtkUpdateView*>(data);
    const frameRect& band = self->model_.layout().animationBand;
    // Queued before the time is checked, so the last tick still draws the bar at rest.
    gtk_widget_queue_draw_area(self->face_, band.Left, band.Top, band.width(), band.height());
    if (!self->model_.animationOver(updateWindowModel::clock::now())) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE already removes the source, so stopTimer must not find its id.
    self->timer_ = 0;
    return G_SOURCE_REMOVE;
  }

  // Borrowed: the model must outlive the view.
  updateWindowModel& model_;
  std::shared_ptr<updateViewLink> link_;
  GMainLoop* loop_;
  GtkWidget* window_ = nullptr;
  GtkWidget* face_ = nullptr;
  guint timer_ = 0;
};

}  // namespace

status prepareUpdateWindow() {
  if (!platform::gtkDisplayReady())
    return fail("Could not open the update window: there is no display to show it on.");
  return {};
}

result<std::unique_ptr<updateWindowView>> openUpdateWindowView(updateWindowModel& model) {
  // Creating the window reports no error here; a missing display is caught earlier, by
  // prepareUpdateWindow.
  auto view = std::make_unique<gtkUpdateView>(model);
  view->open();
  return view;
}

}  // namespace talvek
