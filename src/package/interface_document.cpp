/*
 * Unpacks the packaged interface into memory and refuses a document that is too large or lacks its
 * marker.
 */
#include "package/interface_document.h"

#include "base/gzip_reader.h"
#include "platform/file.h"

namespace talvek {

result<std::string> packagedDocument(const std::filesystem::path& installRoot) {
  auto opened = platform::openForReadingNoFollow(installRoot / "_internal" / "interface.fpk");
  if (!opened) return fail(opened.error());
  if (!opened->handle.isOpen()) return fail("The packaged interface is invalid.");
  auto decoder = gzipReader::open(opened->handle);
  if (!decoder) return fail(decoder.error());
  auto document = readAtMost(*decoder, packagedDocumentLimit);
  if (!document) return fail(document.error());
  // Reading stops at the limit, so a document of that size may have been cut short. The largest
  // accepted is 2,097,151 bytes.
  if (document->size() == packagedDocumentLimit ||
      document->find("TALVEKDraftSafety") == std::string::npos)
    return fail("The packaged interface is invalid.");
  return document;
}

}  // namespace talvek
