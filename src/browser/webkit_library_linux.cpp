#include "browser/webkit_library_linux.h"

#include <gmodule.h>

namespace talvek {

result<webkitLibrary> openWebKit(const std::string& name) {
  // Through GModule, whose lock is held for the whole load: libsoup's initializer opens
  // a module through it, and a load that held only the loader's lock would deadlock with
  // GTK loading a module of its own on another thread (the splash's) meanwhile. Global
  // and not lazy, as when linked (GtkBuilder finds the types of WebKit's dialogs by name
  // among the program's symbols). Never closed.
  GModule* module = g_module_open(name.c_str(), static_cast<GModuleFlags>(0));
  if (module == nullptr) {
    return fail(std::string("WebKitGTK 4.1 cannot be loaded: ") + g_module_error());
  }
  webkitLibrary library;
  std::string missing;
#define TALVEK_WEBKIT_LOOKUP(function)                                          \
  if (gpointer address = nullptr; g_module_symbol(module, #function, &address)) \
    library.function = reinterpret_cast<decltype(library.function)>(address);   \
  else if (missing.empty())                                                     \
    missing = #function;
  TALVEK_WEBKIT_FUNCTIONS(TALVEK_WEBKIT_LOOKUP)
#undef TALVEK_WEBKIT_LOOKUP
  if (!missing.empty()) {
    return fail("WebKitGTK 4.1 cannot be loaded: " + name + " has no " + missing + ".");
  }
  return library;
}

result<const webkitLibrary*> loadWebKit() {
  static const result<webkitLibrary> loaded = openWebKit("libwebkit2gtk-4.1.so.0");
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace talvek
