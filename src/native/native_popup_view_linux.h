#pragma once

// The GTK side of a native popup (a form or a choice popup): a borderless window with
// rounded corners, faded through its opacity where a compositor runs, moved by the
// slide and the shake, and the nested loop's step.

#include <gtk/gtk.h>

#include <cstdint>
#include <tuple>

#include "native/native_form_view.h"

namespace talvek {

// A round-rectangle region of width × height with corner ellipses of corner pixels, as
// the window's shape.
cairo_region_t* nativeRoundRegion(std::int32_t width, std::int32_t height, std::int32_t corner);

// The window-thread step of a nested loop: handles one event or source; false when the
// application's main loop is ending.
bool nativeLoopStep();

// A GTK signal or source handler that throws nothing through GTK's C frames: an exception
// from handler ends here and goes to the view's failedAtEdge(); the view is the handler's
// last argument (its user data). A gboolean handler then answers TRUE (handled).
template <class view, auto handler>
struct gtkEdge;

template <class view, class R, class... A, R (*handler)(A...)>
struct gtkEdge<view, handler> {
  static R call(A... args) {
    try {
      return handler(args...);
    } catch (...) {
      auto* self = static_cast<view*>(std::get<sizeof...(A) - 1>(std::tie(args...)));
      self->failedAtEdge();
      if constexpr (!std::is_void_v<R>) return R(TRUE);
    }
  }
};

// Connects handler to signal of instance through gtkEdge, with self as the user data.
template <class view, auto handler>
void connectAtEdge(gpointer instance, const char* signal, view* self) {
  g_signal_connect(instance, signal, G_CALLBACK((gtkEdge<view, handler>::call)), self);
}

template <typename Base>
class gtkPopupView : public Base {
 public:
  ~gtkPopupView() override { destroyWindow(); }

  windowHandle handle() override { return window_; }

  bool setAlpha(std::int32_t alpha) override {
    if (!gdk_screen_is_composited(gtk_widget_get_screen(window_))) return false;
    gtk_widget_set_opacity(window_, alpha / 255.0);
    return true;
  }

  void hideNow() override { gtk_widget_hide(window_); }

  frameRect windowRect() override { return rect_; }

  void moveBy(std::int32_t dx, std::int32_t dy) override {
    rect_ = {rect_.Left + dx, rect_.Top + dy, rect_.Right + dx, rect_.Bottom + dy};
    gtk_window_move(GTK_WINDOW(window_), rect_.Left, rect_.Top);
  }

  bool startFadeTimer() override {
    stopFadeTimer();
    fadeTimer_ = g_timeout_add(
        15, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    return fadeTimer_ != 0;
  }

  void stopFadeTimer() override {
    if (fadeTimer_ != 0) g_source_remove(fadeTimer_);
    fadeTimer_ = 0;
  }

  bool pumpMessage(nativeThreadWakes&, bool dropInput) override {
    dropInput_ = dropInput;
    bool going = nativeLoopStep();
    dropInput_ = false;
    return going;
  }

  void wake() override { g_main_context_wakeup(nullptr); }

 protected:
  // A borderless window at rect, owned by owner, clipped to round corners; role names
  // the kind of window, as the window class does on Windows.
  void createWindow(GtkWindow* owner, const char* role, const char* title, const frameRect& rect,
                    std::int32_t corner) {
    rect_ = rect;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, title);
    gtk_window_set_role(window, role);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    if (owner != nullptr) gtk_window_set_transient_for(window, owner);
    gtk_window_set_default_size(window, rect.width(), rect.height());
    gtk_widget_set_size_request(window_, rect.width(), rect.height());
    gtk_window_move(window, rect.Left, rect.Top);
    cairo_region_t* shape = nativeRoundRegion(rect.width(), rect.height(), corner);
    gtk_widget_shape_combine_region(window_, shape);
    cairo_region_destroy(shape);
  }

  // Destroys the window while the derived view, which its signals reach, still exists:
  // the derived destructor calls it first.
  void destroyWindow() {
    stopFadeTimer();
    if (window_ != nullptr) gtk_widget_destroy(window_);
    window_ = nullptr;
  }

  // Input the window must not act on now (a fade out is running).
  bool dropInput() const { return dropInput_; }

  GtkWidget* window_ = nullptr;
  frameRect rect_;

 private:
  guint fadeTimer_ = 0;
  bool dropInput_ = false;
};

}  // namespace talvek
