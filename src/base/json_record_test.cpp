/*
 * Checks JSON handling from text to record and back. Texts pass through parseJSON or
 * parseFirstJSON into values that keep member order, readJSONRecord (often by way of
 * readSampleRecord) fills plain variables from them, and jsonText and scriptJSON turn values into
 * text again. The larger tests walk a table of rows in one loop. Many expectations are built with
 * the parser under test, so a parsing fault can surface in tests of reading and writing too.
 */
#include "base/json_record.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json_record_fixture.h"

namespace talvek {
namespace {

constexpr std::size_t limit = 1 << 20;

// A failed parse is recorded without stopping the test, and the caller gets null. Null reads as an
// empty record, so the failure recorded here is what tells the two apart.
jsonValue parsed(std::string_view text) {
  auto value = parseJSON(text, limit);
  EXPECT_TRUE(value.has_value()) << text << ": " << value.error().text;
  return value.value_or(jsonValue());
}

// get_ref throws if the value is not an object. The object is copied because the reference points
// into the temporary from parsed, which is gone after the return statement.
jsonObject objectOf(std::string_view text) {
  return jsonObject(parsed(text).get_ref<const jsonObject&>());
}

// Each row's expect changes a default record, so whatever it leaves alone must still hold its
// default in the record read: for the text null, name is still "preset".
TEST(JsonRecord, ReadsRecordsByTheLaunchersRules) {
  struct row {
    const char* json;
    std::function<void(sampleRecord&)> expect;
    unknownMembers unknown = unknownMembers::ignore;
  };
  // The two extra objects merge: a:1, b:2 and then b:3, c:4 give a:1, b:3, c:4, with b in its old
  // place, since jsonObject compares as a sequence. The two printer objects likewise fill one
  // nested record, while the second tags array replaces the first.
  const row rows[] = {
      {R"({"name":"a","on":true,"count":-5,"size":7,"tags":[1,"x"],"extra":{"k":"v"},
          "any":[null],"printer":{"mode":"raw","baud":9600}})",
       [](sampleRecord& s) {
         s.name = "a", s.on = true, s.count = -5, s.size = 7, s.mode = "raw", s.baud = 9600;
         s.tags = parsed(R"([1,"x"])");
         s.extra = objectOf(R"({"k":"v"})");
         s.any = parsed("[null]");
       }},
      {R"({"NAME":"a","On":true,"Printer":{"MODE":"raw"}})",
       [](sampleRecord& s) { s.name = "a", s.on = true, s.mode = "raw"; }},
      // Unicode simple case folding: U+017F (long s) folds to "s".
      {"{\"\xC5\xBFize\":3}", [](sampleRecord& s) { s.size = 3; }},
      {R"({"name":"a","NAME":"b","Name":"c"})", [](sampleRecord& s) { s.name = "c"; }},
      // An exact repeat counts where it last occurs.
      {R"({"name":"a","NAME":"b","name":"c"})", [](sampleRecord& s) { s.name = "c"; }},
      {R"({"name":"a","NAME":null})", [](sampleRecord& s) { s.name = "a"; }},
      {R"({"name":null,"printer":null,"tags":null,"any":null})", [](sampleRecord&) {}},
      {"null", [](sampleRecord&) {}},
      {R"({"printer":{"mode":"raw"},"PRINTER":{"baud":9600}})",
       [](sampleRecord& s) { s.mode = "raw", s.baud = 9600; }},
      {R"({"extra":{"a":1,"b":2},"Extra":{"b":3,"c":4}})",
       [](sampleRecord& s) { s.extra = objectOf(R"({"a":1,"b":3,"c":4})"); }},
      {R"({"tags":[1,2],"TAGS":[3]})", [](sampleRecord& s) { s.tags = parsed("[3]"); }},
      {R"({"count":-9223372036854775808,"size":4294967295})",
       [](sampleRecord& s) { s.count = INT64_MIN, s.size = 4294967295u; }},
      {R"({"name":"a","other":{"x":1},"printer":{"speed":1}})",
       [](sampleRecord& s) { s.name = "a"; }},
      {R"({"name":"a","printer":{"mode":"raw"}})",
       [](sampleRecord& s) { s.name = "a", s.mode = "raw"; }, unknownMembers::refuse},
  };
  for (const auto& r : rows) {
    sampleRecord got, expected;
    r.expect(expected);
    auto read = readSampleRecord(parsed(r.json), got, r.unknown);
    ASSERT_TRUE(read.has_value()) << r.json << ": " << read.error().text;
    EXPECT_EQ(got, expected) << r.json;
  }
}

TEST(JsonRecord, ReportsTheMemberAtFault) {
  struct row {
    const char* json;
    const char* error;
    unknownMembers unknown = unknownMembers::ignore;
  };
  // 1.0 and 1e2 are refused although whole, because the parser stores them as floating point.
  // 9223372036854775808 is one above the int64 maximum: it arrives as an unsigned number and fails
  // std::in_range. A nested member is named by its path, as in printer.baud, and the line break in
  // the last name is escaped again in the message.
  const row rows[] = {
      {R"({"name":1})", R"(JSON member "name" must be text.)"},
      {R"({"on":"true"})", R"(JSON member "on" must be true or false.)"},
      {R"({"on":1})", R"(JSON member "on" must be true or false.)"},
      {R"({"count":1.5})",
       R"(JSON member "count" must be an integer from -9223372036854775808 to 9223372036854775807.)"},
      {R"({"count":1.0})",
       R"(JSON member "count" must be an integer from -9223372036854775808 to 9223372036854775807.)"},
      {R"({"count":1e2})",
       R"(JSON member "count" must be an integer from -9223372036854775808 to 9223372036854775807.)"},
      {R"({"count":9223372036854775808})",
       R"(JSON member "count" must be an integer from -9223372036854775808 to 9223372036854775807.)"},
      {R"({"size":-1})", R"(JSON member "size" must be an integer from 0 to 4294967295.)"},
      {R"({"size":4294967296})", R"(JSON member "size" must be an integer from 0 to 4294967295.)"},
      {R"({"tags":{}})", R"(JSON member "tags" must be an array.)"},
      {R"({"extra":[]})", R"(JSON member "extra" must be an object.)"},
      {R"({"printer":"raw"})", R"(JSON member "printer" must be an object.)"},
      {R"({"printer":{"baud":"9600"}})",
       R"(JSON member "printer.baud" must be an integer from -2147483648 to 2147483647.)"},
      {"[]", "JSON data must be an object."},
      {R"("text")", "JSON data must be an object."},
      {R"({"name":"a","other":1})", R"(Unknown JSON member "other".)", unknownMembers::refuse},
      {R"({"printer":{"speed":1}})", R"(Unknown JSON member "printer.speed".)",
       unknownMembers::refuse},
      {"{\"bad\\nname\":1}", R"(Unknown JSON member "bad\nname".)", unknownMembers::refuse},
  };
  for (const auto& r : rows) {
    sampleRecord s;
    auto read = readSampleRecord(parsed(r.json), s, r.unknown);
    ASSERT_FALSE(read.has_value()) << r.json;
    EXPECT_EQ(read.error().text, r.error) << r.json;
  }
}

TEST(JsonRecord, PrefersTheExactName) {
  std::string lower, upper;
  // "ID" and "id" first fill their exact members; then "Id" folds to both and overwrites lower,
  // the first in the list. Listing upper first would send "folded" there instead.
  auto read = readJSONRecord(parsed(R"({"ID":"upper","id":"lower","Id":"folded"})"),
                             {{"id", lower}, {"ID", upper}});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(lower, "folded");  // "Id" matches neither exactly and goes to the first fold
  EXPECT_EQ(upper, "upper");
}

TEST(JsonRecord, ParsesWholeTextsOrTheFirstValue) {
  struct row {
    std::string text;
    const char* whole;  // expected jsonText, or nullptr for an error
    const char* first;
  };
  // The NUL row gives its length, 5, because a std::string made from the bare literal would stop
  // at the NUL. 123abc yields 123, as the number ends before the first character that cannot
  // continue it, and 1e999 overflows a double. The literal ending in \xBD is split before A, which
  // would otherwise count as another hex digit of the escape.
  const row rows[] = {
      {" {\"a\":[1,true]} \r\n\t", R"({"a":[1,true]})", R"({"a":[1,true]})"},
      {"{} x", nullptr, "{}"},
      {"[1,2]]", nullptr, "[1,2]"},
      {"{}{", nullptr, "{}"},
      {"123abc", nullptr, "123"},
      {"", nullptr, nullptr},
      {"   ", nullptr, nullptr},
      {"tru", nullptr, nullptr},
      {"{\"a\":1,}", nullptr, nullptr},
      {"1e999", nullptr, nullptr},
      {"\"a\x01\"", nullptr, nullptr},
      {std::string("\"a\0b\"", 5), nullptr, nullptr},
      // Repeated names keep the last value, at the last place.
      {R"({"a":1,"b":2,"a":3,"a":{"x":1,"x":2}})", R"({"b":2,"a":{"x":2}})", nullptr},
      // Invalid UTF-8 and unpaired surrogate escapes read as U+FFFD, one per byte.
      {"\"a\xFF\xC3z\"", "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\"", nullptr},
      {R"("\ud800x\udc00")", "\"\xEF\xBF\xBDx\xEF\xBF\xBD\"", nullptr},
      {R"("\ud800\ud83d\ude00")", "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\"", nullptr},
      {R"("\ud800\u0041")",
       "\"\xEF\xBF\xBD"
       "A\"",
       nullptr},
      {R"({"\\ud800":"\"\\udc00"})", R"({"\\ud800":"\"\\udc00"})", nullptr},
  };
  for (const auto& r : rows) {
    auto whole = parseJSON(r.text, limit);
    if (r.whole == nullptr) {
      ASSERT_FALSE(whole.has_value()) << r.text;
      EXPECT_TRUE(whole.error().text.starts_with("Invalid JSON: ")) << whole.error().text;
    } else {
      ASSERT_TRUE(whole.has_value()) << r.text << ": " << whole.error().text;
      EXPECT_EQ(jsonText(*whole), r.whole);
    }
    // A row with no first expects the same from both functions: the value of whole, or an error if
    // that is null as well.
    const char* first = r.first != nullptr ? r.first : r.whole;
    auto value = parseFirstJSON(r.text, limit);
    EXPECT_EQ(value.has_value(), first != nullptr) << r.text;
    if (value && first != nullptr) {
      EXPECT_EQ(jsonText(*value), first) << r.text;
    }
  }
}

// The limit is inclusive: [1, 2] has 6 bytes and passes at 6 but not at 5. The text "not json" is
// invalid too, yet the error reports its size, which shows that the length is checked first.
TEST(JsonRecord, RefusesTextsOverTheLimitBeforeParsing) {
  EXPECT_TRUE(parseJSON("[1, 2]", 6).has_value());
  EXPECT_EQ(parseJSON("[1, 2]", 5).error().text, "JSON data is larger than 5 bytes.");
  EXPECT_EQ(parseFirstJSON("[1, 2] trailing", 5).error().text, "JSON data is larger than 5 bytes.");
  EXPECT_EQ(parseJSON("not json", 5).error().text, "JSON data is larger than 5 bytes.");
}

TEST(JsonRecord, RefusesNestingBeyondTheDepthLimit) {
  // Levels alternate between object and array, and the closing loop runs backwards so that the
  // brackets match: nested(2) is {"a":[]}. The depth must be even for a valid text, as the
  // innermost level is then an empty array.
  auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"a\":";
    for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "]" : "}";
    return text;
  };
  // At the limit the recursive operations on the value still fit the stack.
  std::string deepest = nested(jsonDepthLimit);
  jsonValue value = parsed(deepest);
  jsonValue copy = value;
  EXPECT_EQ(copy, value);
  EXPECT_EQ(jsonText(copy), deepest);
  // Converting to nlohmann::json sorts the members, but no object here has more than one, so the
  // text stays the same.
  EXPECT_EQ(jsonText(nlohmann::json(copy)), deepest);

  auto deeper = parseFirstJSON(nested(jsonDepthLimit + 1), limit);
  ASSERT_FALSE(deeper.has_value());
  EXPECT_EQ(deeper.error().text, "Invalid JSON: nested more than 1000 levels deep");
}

TEST(JsonRecord, ParseErrorsStayShortAndLeaveOutTheInput) {
  // The raw control character after 100,000 letters is what makes the text invalid. The parse
  // errors of nlohmann::json quote the last token read, which here would be the whole string.
  std::string text = "{\"a\":\"" + std::string(100000, 'x') + "\x01\"}";
  auto value = parseJSON(text, limit);
  ASSERT_FALSE(value.has_value());
  EXPECT_LT(value.error().text.size(), 200u) << value.error().text;
  EXPECT_EQ(value.error().text.find("xxx"), std::string::npos);
}

TEST(JsonRecord, WritesSortedOrInStoredOrder) {
  const char* text = R"({"b":1,"a":{"d":[true,null],"c":"x"},"\u00e9":-2,"Z":0.5})";
  // Byte order puts Z (5A) before a (61) and b (62), and the accented letter (C3 A9) last.
  EXPECT_EQ(jsonText(nlohmann::json::parse(text)),
            "{\"Z\":0.5,\"a\":{\"c\":\"x\",\"d\":[true,null]},\"b\":1,\"\xC3\xA9\":-2}");
  EXPECT_EQ(jsonText(parsed(text)),
            "{\"b\":1,\"a\":{\"d\":[true,null],\"c\":\"x\"},\"\xC3\xA9\":-2,\"Z\":0.5}");
}

TEST(JsonRecord, WritesInvalidUTF8AsReplacementCharacters) {
  // Built in code, these strings do not pass through parseJSON, so the replacement has to happen
  // on writing. By default nlohmann's dump throws on invalid UTF-8.
  nlohmann::json sorted = {{"k\xFF", "a\xC3"}};
  jsonValue ordered = {{"k\xFF", "a\xC3"}};
  const std::string expected = "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD\"}";
  EXPECT_EQ(jsonText(sorted), expected);
  EXPECT_EQ(jsonText(ordered), expected);
  EXPECT_EQ(scriptJSON(ordered), expected);
}

TEST(JsonRecord, ScriptEncodingEscapesWhatEndsOrBreaksAScript) {
  struct row {
    std::string text;
    std::string expected;
  };
  const row rows[] = {
      {"</script><b>&amp;", R"("\u003c/script\u003e\u003cb\u003e\u0026amp;")"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       R"("a\u2028b\u2029c")"},
      // Already escaped in the text itself: the backslash is escaped, nothing else.
      {R"(\u2028 \u003c)", R"("\\u2028 \\u003c")"},
      // Neighbours sharing the lead bytes E2 80 stay as they are.
      {"\xE2\x80\xA6\xE2\x80\xA8\xE2\x80\xA7\xE2\x80\xA9\xE2\x80\xAA\xE2\x82\xAC",
       "\"\xE2\x80\xA6\\u2028\xE2\x80\xA7\\u2029\xE2\x80\xAA\xE2\x82\xAC\""},
      {"quote \" and \\ and \n", R"("quote \" and \\ and \n")"},
  };
  for (const auto& r : rows) {
    nlohmann::json value = r.text;
    EXPECT_EQ(scriptJSON(value), r.expected) << r.text;
    EXPECT_EQ(parsed(scriptJSON(value)), jsonValue(r.text));
  }
}

TEST(JsonRecord, ScriptEncodingCoversNamesAndNestedValues) {
  jsonValue answer = parsed(R"({"ok":true,"result":{"<b>":["a&b","x>y"]},"n":1})");
  EXPECT_EQ(scriptJSON(answer),
            R"({"ok":true,"result":{"\u003cb\u003e":["a\u0026b","x\u003ey"]},"n":1})");
  EXPECT_EQ(scriptJSON(nlohmann::json(answer)),
            R"({"n":1,"ok":true,"result":{"\u003cb\u003e":["a\u0026b","x\u003ey"]}})");
  // Objects of jsonValue are equal only with their members in the same order, so this also checks
  // that the order survives the round trip.
  EXPECT_EQ(parsed(scriptJSON(answer)), answer);
}

}  // namespace
}  // namespace talvek
