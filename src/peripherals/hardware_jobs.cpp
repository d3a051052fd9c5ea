/*
 * Hands each job, with the engine held by reference, to hardwareRequest.
 */
#include "peripherals/hardware_jobs.h"

#include "peripherals/hardware_request.h"

namespace talvek {

jsonValue engineHardwareJobs::run(const jsonValue& job) { return hardwareRequest(channel_, job); }

}  // namespace talvek
