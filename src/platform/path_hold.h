#pragma once

#include <filesystem>

#include "base/error.h"
#include "platform/file.h"

namespace talvek::platform {

// Opens what is at path, without following a link at its last element, only to hold it
// and ask what it is (file::identity); its content is not readable through the handle.
//   Windows: CreateFileW for attribute reading with share mode read only, opening a
//     reparse point as itself and allowing folders: while the handle is open nobody can
//     rename, move, delete or replace the entry.
//   Linux: an O_PATH descriptor. When parent is given (the held folder that contains the
//     entry), the entry is looked up by its name inside that very folder, so a chain
//     held from the root down is resolved without following any link. Linux cannot stop
//     a held folder from being renamed or replaced: the descriptor only keeps the
//     folder it names alive.
result<file> holdPathEntry(const std::filesystem::path& path, const file* parent = nullptr);

}  // namespace talvek::platform
