/*
 * Loads libraries with dlopen and closes them through the owning pointer's deleter, while a search
 * folder is an empty object here.
 */
#include <dlfcn.h>

#include <string>

#include "platform/runtime_library.h"

namespace talvek::platform {

void runtimeLibrary::release::operator()(void* library) const { dlclose(library); }

void* runtimeLibrary::symbol(const char* name) const { return dlsym(library_.get(), name); }

result<runtimeLibrary> loadRuntimeLibrary(const std::filesystem::path& path) {
  runtimeLibrary loaded;
  loaded.library_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL));
  if (!loaded.library_) {
    // dlerror may return null, and a string must not be built from that, so the path stands in as
    // the message.
    const char* reason = dlerror();
    return fail(std::string(reason ? reason : path.native()) + ".");
  }
  return loaded;
}

void librarySearchFolder::release::operator()(void*) const {}

result<librarySearchFolder> addLibrarySearchFolder(const std::filesystem::path&) {
  return librarySearchFolder{};
}

}  // namespace talvek::platform
