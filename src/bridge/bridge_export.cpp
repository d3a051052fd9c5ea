#include "bridge/bridge_export.h"

#include "base/answer.h"
#include "base/base64.h"

namespace talvek {

result<exportRequest> readExportRequest(const jsonValue& body) {
  if (!body.is_object()) return fail("Invalid export request.");
  std::string content = bodyText(body, "content");
  // The decoded size follows from the length and the padding, so content that is too
  // large is refused without decoding it.
  std::size_t padding = content.ends_with("==") ? 2 : content.ends_with('=') ? 1 : 0;
  if (content.size() / 4 * 3 > exportSizeLimit + padding) return fail("Invalid export content.");
  auto bytes = base64StdDecode(content);
  if (!bytes) return fail("Invalid export content.");
  return exportRequest{bodyText(body, "filename"), std::move(*bytes)};
}

}  // namespace talvek
