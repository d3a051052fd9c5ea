#pragma once

#include "base/json_record.h"

namespace talvek {

class engine;

// Runs the interface's hardware jobs (receipts, documents, the cash drawer).
class hardwareJobs {
 public:
  virtual ~hardwareJobs() = default;

  // Runs a job and returns the bridge answer (see hardwareRequest). Any thread.
  virtual jsonValue run(const jsonValue& job) = 0;
};

// Hardware jobs with their journal and settings kept in the running engine.
class engineHardwareJobs final : public hardwareJobs {
 public:
  explicit engineHardwareJobs(engine& channel) : channel_(channel) {}

  jsonValue run(const jsonValue& job) override;

 private:
  engine& channel_;
};

}  // namespace talvek
