/*
 * Parses JSON of limited size and depth into a document tree, copies members of an object into
 * destinations the caller supplies, and writes values back as compact text. Parsing first mends
 * text the library would refuse, then lets the library's SAX parser drive documentBuilder, which
 * settles repeated names. readJSONRecord works on an already parsed value and recurses into nested
 * records. The script variants of the writer add escapes to the compact text and change nothing
 * else.
 */
#include "base/json_record.h"

#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/case_fold.h"
#include "base/utf16.h"

namespace talvek {
namespace {

constexpr std::string_view replacementUTF8 = "\xEF\xBF\xBD";

// The value of the four hexadecimal digits at text[at], or -1.
int hexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int unit = 0;
  for (char c : text.substr(at, 4)) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// nlohmann refuses invalid UTF-8 and escaped unpaired surrogates, which the launcher
// reads as U+FFFD: the text with those replaced, or nothing when it has none.
std::optional<std::string> withReplacementCharacters(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  bool changed = false;
  // Appends the untouched text since the last replacement, then the new text; copied marks where
  // the next untouched run begins, so replacements must come in rising order.
  auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
    out.append(text.substr(copied, at - copied));
    out.append(with);
    copied = at + length;
    changed = true;
  };
  bool inString = false;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      std::size_t start = i;
      // A single byte consumed together with U+FFFD marks an invalid byte; a real U+FFFD in the
      // text is three bytes long and is left alone.
      if (decodeUTF8(text, i) == 0xFFFD && i == start + 1) replace(start, 1, replacementUTF8);
      continue;
    }
    char c = text[i++];
    if (c == '"') {
      inString = !inString;
    } else if (c == '\\' && inString && i < text.size()) {
      if (text[i] != 'u') {
        if (static_cast<unsigned char>(text[i]) < 0x80) ++i;  // so \" and \\ stay escapes
        continue;
      }
      int unit = hexUnit(text, i + 1);
      // Not a surrogate, or not four hexadecimal digits (-1), which is left for the parser to
      // refuse.
      if (unit < 0xD800 || unit > 0xDFFF) continue;
      // Here i is at the u and its digits end at i + 4, so a low surrogate needs its backslash and
      // u at i + 5 and its digits at i + 7.
      int next = text.substr(i + 5, 2) == "\\u" ? hexUnit(text, i + 7) : -1;
      if (unit < 0xDC00 && next >= 0xDC00 && next <= 0xDFFF) {
        i += 11;
      } else {
        replace(i - 1, 6, "\\ufffd");
        // Only this escape is passed over, so the next one is judged by itself: of the escapes
        // d800 d800 dc00 the first is replaced and the other two stay as a pair.
        i += 5;
      }
    }
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

std::string invalidJSON(std::string_view detail) { return "Invalid JSON: " + std::string(detail); }

// Builds the parsed value for nlohmann's SAX parser. Objects keep one member per name:
// a repeated name drops the earlier member when the object ends, so the survivor sits
// where its last occurrence was.
class documentBuilder {
 public:
  explicit documentBuilder(jsonValue& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(std::int64_t value) { return add(value); }
  bool number_unsigned(std::uint64_t value) { return add(value); }
  bool number_float(double value, const std::string&) { return add(value); }
  bool string(std::string& value) { return add(std::move(value)); }
  bool binary(jsonValue::binary_t& value) { return add(std::move(value)); }
  bool start_object(std::size_t) { return open(jsonValue::value_t::object); }
  bool start_array(std::size_t) { return open(jsonValue::value_t::array); }
  bool key(std::string& name) {
    open_.back().key = std::move(name);
    return true;
  }
  bool end_object() {
    dropRepeated(open_.back());
    open_.pop_back();
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const jsonValue::exception& e) {
    // 406 is the library's error for a number too large to hold, such as 1e999.
    if (e.id == 406) {
      failure_ = invalidJSON("number out of range at byte " + std::to_string(position));
      return false;
    }
    // Drop the "[json.exception...] " prefix and the offending token, which can be long.
    std::string_view what = e.what();
    if (auto end = what.find("] "); end != what.npos) what.remove_prefix(end + 2);
    failure_ = invalidJSON(what.substr(0, what.find("; last read")));
    return false;
  }

  const std::string& failure() const { return failure_; }

 private:
  using memberList = std::vector<std::pair<const std::string, jsonValue>>;

  struct container {
    // Points into the parent's storage. It stays valid because a parent gets no new elements while
    // a container inside it is open.
    jsonValue* value;
    std::string key;  // name of the object member whose value comes next
    std::unordered_map<std::string, std::size_t> positions;
    std::vector<std::size_t> repeated;  // positions of members named again later
  };

  static memberList& members(jsonValue& object) { return object.get_ref<jsonObject&>(); }

  bool add(jsonValue value) {
    place(std::move(value));
    return true;
  }

  jsonValue& place(jsonValue value) {
    if (open_.empty()) return root_ = std::move(value);
    container& parent = open_.back();
    if (parent.value->is_array()) {
      auto& items = parent.value->get_ref<jsonArray&>();
      items.push_back(std::move(value));
      return items.back();
    }
    memberList& list = members(*parent.value);
    // In {a:1, b:2, a:3} the second a finds position 0, which goes to repeated, and a now stands
    // at 2; dropRepeated later keeps b:2, a:3. Nothing is erased while the object is open, so
    // stored positions stay right.
    auto [at, added] = parent.positions.try_emplace(parent.key, list.size());
    if (!added) {
      parent.repeated.push_back(at->second);
      at->second = list.size();
    }
    list.emplace_back(std::move(parent.key), std::move(value));
    return list.back().second;
  }

  bool open(jsonValue::value_t type) {
    // Checked before the container is placed, so jsonDepthLimit containers may be open at once but
    // not one more; returning false stops the parser.
    if (open_.size() >= jsonDepthLimit) {
      failure_ = invalidJSON("nested more than " + std::to_string(jsonDepthLimit) + " levels deep");
      return false;
    }
    jsonValue& value = place(jsonValue(type));
    open_.push_back(container{&value, {}, {}, {}});
    return true;
  }

  static void dropRepeated(container& object) {
    if (object.repeated.empty()) return;
    memberList& list = members(*object.value);
    std::vector<bool> drop(list.size());
    for (std::size_t at : object.repeated) drop[at] = true;
    memberList kept;
    // The entries of repeated are distinct, because each is replaced in positions as it is added,
    // so the subtraction is exact.
    kept.reserve(list.size() - object.repeated.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!drop[i]) kept.push_back(std::move(list[i]));
    }
    list.swap(kept);
  }

  jsonValue& root_;
  std::vector<container> open_;
  std::string failure_;
};

result<jsonValue> parse(std::string_view text, std::size_t limit, bool whole) {
  // The limit applies to the text as given; replacements can make the parsed copy longer, as one
  // invalid byte becomes three.
  if (text.size() > limit) {
    return fail("JSON data is larger than " + std::to_string(limit) + " bytes.");
  }
  std::optional<std::string> replaced = withReplacementCharacters(text);
  // source only views replaced, which must live until parsing ends.
  std::string_view source = replaced ? *replaced : text;
  jsonValue value;
  documentBuilder builder(value);
  if (!jsonValue::sax_parse(source.begin(), source.end(), &builder, jsonValue::input_format_t::json,
                            whole)) {
    return fail(builder.failure());
  }
  return value;
}

template <class Value>
std::string compact(const Value& value) {
  // Invalid UTF-8 in a string is written as U+FFFD; the library's default handler would throw.
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// In compact JSON these characters can only occur inside strings, where an escape
// stands for them equally.
std::string scriptSafe(std::string_view text) {
  // A raw angle bracket could close a surrounding script element or open an HTML comment, and
  // U+2028 and U+2029 counted as line ends inside older JavaScript string literals.
  static constexpr std::pair<std::string_view, std::string_view> escapes[] = {
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\xE2\x80\xA8", "\\u2028"},
      {"\xE2\x80\xA9", "\\u2029"},
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool escaped = false;
    for (const auto& [from, to] : escapes) {
      if (text.substr(i).starts_with(from)) {
        out.append(to);
        i += from.size();
        escaped = true;
        break;
      }
    }
    if (!escaped) out.push_back(text[i++]);
  }
  return out;
}

// A name as it appears in messages: quoted, with control characters escaped.
std::string memberName(std::string_view name) { return compact(nlohmann::json(name)); }

}  // namespace

// Only the last argument differs between the two: parseJSON refuses text after the value, while
// parseFirstJSON stops at the value's end.
result<jsonValue> parseJSON(std::string_view text, std::size_t limit) {
  return parse(text, limit, true);
}

result<jsonValue> parseFirstJSON(std::string_view text, std::size_t limit) {
  return parse(text, limit, false);
}

// Walks the document's members, not the caller's list, so a member absent from the document leaves
// its destination as it was. Members are stored as they are met: when a later one fails, the
// earlier ones have already been written.
class jsonRecordReader {
 public:
  static status read(const jsonValue& value, std::span<const jsonMember> members,
                     unknownMembers unknown, const std::string& prefix) {
    if (value.is_null()) return {};
    if (!value.is_object()) return fail("JSON data must be an object.");
    for (const auto& [name, item] : value.get_ref<const jsonObject&>()) {
      const jsonMember* member = match(members, name);
      if (member == nullptr) {
        // Judged before the null check below, so an unknown member is refused even when its value
        // is null.
        if (unknown == unknownMembers::refuse) {
          return fail("Unknown JSON member " + memberName(prefix + name) + ".");
        }
        continue;
      }
      if (item.is_null()) continue;
      if (auto stored = store(*member, item, unknown, prefix); !stored) return stored;
    }
    return {};
  }

 private:
  static const jsonMember* match(std::span<const jsonMember> members, std::string_view name) {
    const jsonMember* folded = nullptr;
    for (const jsonMember& member : members) {
      // An exact match wins wherever it stands in the list; a case-insensitive one counts only
      // after the whole list has been searched, and then the first.
      if (member.name_ == name) return &member;
      if (folded == nullptr && equalFold(member.name_, name)) folded = &member;
    }
    return folded;
  }

  template <class T>
  static T& destination(const jsonMember& member) {
    return *static_cast<T*>(member.destination_);
  }

  // Objects are merged into what the destination holds, unlike arrays, which are replaced: {a:1,
  // b:2} with {b:3, c:4} gives {a:1, b:3, c:4}. The merge is shallow, so a nested object is
  // replaced whole.
  static void merge(jsonObject& into, const jsonObject& from) {
    if (into.empty()) {
      into = jsonObject(from);
      return;
    }
    for (const auto& [name, value] : from) into[name] = value;
  }

  static status store(const jsonMember& member, const jsonValue& item, unknownMembers unknown,
                      const std::string& prefix) {
    using kind = jsonMember::kind;
    const char* expected = nullptr;
    switch (member.kind_) {
      case kind::text:
        if (!item.is_string()) {
          expected = "text";
          break;
        }
        destination<std::string>(member) = item.get_ref<const std::string&>();
        return {};
      case kind::flag:
        if (!item.is_boolean()) {
          expected = "true or false";
          break;
        }
        destination<bool>(member) = item.get<bool>();
        return {};
      case kind::integer:
        if (member.storeInteger_(member.destination_, item)) return {};
        return fail("JSON member " + memberName(prefix + std::string(member.name_)) +
                    " must be an integer from " + std::to_string(member.minimum_) + " to " +
                    std::to_string(member.maximum_) + ".");
      case kind::object:
        if (!item.is_object()) {
          expected = "an object";
          break;
        }
        merge(destination<jsonObject>(member), item.get_ref<const jsonObject&>());
        return {};
      case kind::array:
        if (!item.is_array()) {
          expected = "an array";
          break;
        }
        destination<jsonArray>(member) = item.get_ref<const jsonArray&>();
        return {};
      case kind::value:
        destination<jsonValue>(member) = item;
        return {};
      case kind::record:
        if (!item.is_object()) {
          expected = "an object";
          break;
        }
        // The prefix builds a dotted path for messages: a bad width inside window is reported as
        // window.width.
        return read(item, std::span(member.record_, member.recordSize_), unknown,
                    prefix + std::string(member.name_) + ".");
    }
    return fail("JSON member " + memberName(prefix + std::string(member.name_)) + " must be " +
                expected + ".");
  }
};

status readJSONRecord(const jsonValue& value, std::initializer_list<jsonMember> members,
                      unknownMembers unknown) {
  return jsonRecordReader::read(value, members, unknown, "");
}

std::string jsonText(const nlohmann::json& value) { return compact(value); }
std::string jsonText(const jsonValue& value) { return compact(value); }
std::string scriptJSON(const nlohmann::json& value) { return scriptSafe(compact(value)); }
std::string scriptJSON(const jsonValue& value) { return scriptSafe(compact(value)); }

}  // namespace talvek
