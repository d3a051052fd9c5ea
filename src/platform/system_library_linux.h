#pragma once

// Libraries of the system that are loaded when first needed instead of with the program
// (only for *_linux.cpp files): resolving the symbols of the libraries a program links
// is part of every start, also of the starts that never need them (the package check,
// the engine child).

#include <gmodule.h>

#include <string>
#include <type_traits>

#include "base/error.h"

namespace talvek::platform {

// Opens `file` (global and not lazy, as when linked; never closed). Through GModule,
// whose lock is held for the whole load: a library's initializer may open a module
// through it (libsoup's does), and a load holding only the loader's lock would deadlock
// with GTK loading a module of its own on another thread meanwhile. Fails naming `what`.
result<GModule*> openSystemLibrary(const std::string& file, const std::string& what);

// The members of a library's struct of functions: one pointer per function that
// FUNCTIONS(X) names with X(name), and each(visit), which calls visit(name, pointer).
#define TALVEK_LIBRARY_FUNCTIONS(FUNCTIONS) \
  FUNCTIONS(TALVEK_LIBRARY_POINTER)         \
  template <class Visit>                    \
  void each(Visit&& visit) {                \
    FUNCTIONS(TALVEK_LIBRARY_VISIT)         \
  }
#define TALVEK_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define TALVEK_LIBRARY_VISIT(name) visit(#name, name);

// Opens `file` and looks up every function of Library (TALVEK_LIBRARY_FUNCTIONS); fails,
// naming `what`, when the file is missing or lacks one of them.
template <class Library>
result<Library> loadSystemLibrary(const std::string& file, const std::string& what) {
  auto module = openSystemLibrary(file, what);
  if (!module) return fail(module.error());
  Library library;
  std::string missing;
  library.each([&](const char* name, auto& function) {
    gpointer address = nullptr;
    if (g_module_symbol(*module, name, &address)) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    } else if (missing.empty()) {
      missing = name;
    }
  });
  if (!missing.empty()) {
    return fail(what + " cannot be loaded: " + file + " has no " + missing + ".");
  }
  return library;
}

}  // namespace talvek::platform
