// Parses the input as a whole text and as a first value and reads it as a record with
// unknown members ignored and refused. A whole text must parse the same as its first
// value; refusing unknown members may only add a failure. Every parsed value must come
// back unchanged from its compact, sorted and script-safe texts, and the script-safe
// text must hold none of the characters it escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "base/json_record_fixture.h"

namespace {

using namespace talvek;

void check(bool condition) {
  if (!condition) std::abort();
}

void checkRecord(const jsonValue& value) {
  sampleRecord lenient, strict;
  const bool readLenient = readSampleRecord(value, lenient, unknownMembers::ignore).has_value();
  const bool readStrict = readSampleRecord(value, strict, unknownMembers::refuse).has_value();
  if (readStrict) check(readLenient && strict == lenient);
}

void checkTexts(const jsonValue& value) {
  const std::string script = scriptJSON(value);
  for (std::string_view raw : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    check(script.find(raw) == std::string::npos);
  }
  const auto fromScript = parseJSON(script, script.size());
  check(fromScript.has_value() && *fromScript == value);

  const std::string plain = jsonText(value);
  const auto fromPlain = parseJSON(plain, plain.size());
  check(fromPlain.has_value() && *fromPlain == value);

  const nlohmann::json sorted(value);
  const std::string sortedText = jsonText(sorted);
  const auto fromSorted = parseJSON(sortedText, sortedText.size());
  check(fromSorted.has_value() && nlohmann::json(*fromSorted) == sorted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto whole = parseJSON(input, size);
  const auto first = parseFirstJSON(input, size);
  if (whole) check(first.has_value() && *first == *whole);
  if (first) {
    checkRecord(*first);
    checkTexts(*first);
  }
  return 0;
}
