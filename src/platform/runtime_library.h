#pragma once

#include <filesystem>
#include <memory>

#include "base/error.h"

namespace talvek::platform {

// A library loaded by its full path for the life of this object; released when it ends.
class runtimeLibrary {
 public:
  runtimeLibrary() = default;
  runtimeLibrary(runtimeLibrary&&) noexcept = default;
  runtimeLibrary& operator=(runtimeLibrary&&) noexcept = default;

  // The exported symbol, or nullptr when the library does not export it.
  void* symbol(const char* name) const;

 private:
  struct release {
    void operator()(void* library) const;
  };
  friend result<runtimeLibrary> loadRuntimeLibrary(const std::filesystem::path& path);

  std::unique_ptr<void, release> library_;
};

// Loads the library at path. Linux: its symbols resolved now and made global, for
// extension modules that take them from the global scope. Windows: its own dependencies
// searched beside it and in the system folder only.
result<runtimeLibrary> loadRuntimeLibrary(const std::filesystem::path& path);

// A folder added to the process's library search (Windows: AddDllDirectory) for the life
// of this object; nothing to add on Linux.
class librarySearchFolder {
 public:
  librarySearchFolder() = default;
  librarySearchFolder(librarySearchFolder&&) noexcept = default;
  librarySearchFolder& operator=(librarySearchFolder&&) noexcept = default;

 private:
  struct release {
    void operator()(void* cookie) const;
  };
  friend result<librarySearchFolder> addLibrarySearchFolder(const std::filesystem::path& folder);

  std::unique_ptr<void, release> cookie_;
};

result<librarySearchFolder> addLibrarySearchFolder(const std::filesystem::path& folder);

}  // namespace talvek::platform
