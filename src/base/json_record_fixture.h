#pragma once

// A record with a member of every kind, read by the tests and the fuzz target of
// json_record.

#include <cstdint>
#include <string>

#include "base/json_record.h"

namespace talvek {

struct sampleRecord {
  std::string name = "preset";
  bool on = false;
  std::int64_t count = 0;
  std::uint32_t size = 0;
  jsonArray tags;
  jsonObject extra;
  jsonValue any;
  std::string mode;       // printer.mode
  std::int32_t baud = 0;  // printer.baud

  bool operator==(const sampleRecord&) const = default;
};

inline status readSampleRecord(const jsonValue& value, sampleRecord& r, unknownMembers unknown) {
  return readJSONRecord(value,
                        {{"name", r.name},
                         {"on", r.on},
                         {"count", r.count},
                         {"size", r.size},
                         {"tags", r.tags},
                         {"extra", r.extra},
                         {"any", r.any},
                         {"printer", {{"mode", r.mode}, {"baud", r.baud}}}},
                        unknown);
}

}  // namespace talvek
