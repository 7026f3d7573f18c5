#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tool/errors.h"

namespace korvane::dal {

// The usage record sent once after every run.
struct QvrPv {
    std::string Version;
    std::string Feature;
    std::int64_t Time = 0;
    std::string MachineCode;
};

// One compact JSON object, keys in field order.
Result<std::string> ToJson(const QvrPv& record);

// A stable identifier for this machine: the SHA-256 of the operating system's machine id
// (MachineGuid on Windows), so the raw id never leaves the machine. Where the system offers
// none, a random 128-bit id is generated once and kept as "machine-id" in keepDir (the
// settings folder). Fails only when neither can be had.
Result<std::string> MachineCode(const std::string& keepDir);
// The same over given machine-id files, tried in order, then the kept id.
Result<std::string> MachineCodeFrom(const std::vector<std::string>& systemFiles,
                                    const std::string& keepDir);
// The digest of one machine-id file: 32 hexadecimal digits on its first line.
Result<std::string> MachineCodeFromFile(const std::string& path);

// Where usage records go: the build's default, replaced by the environment variable
// "QVR_USAGE_ENDPOINT" when that is set. Empty means: send nothing.
std::string UsageEndpoint();

// Posts the JSON body with content type "application/json" to the path "/emit" under the
// endpoint ("http://host[:port][/base]"). Returns the status code and body of the answer.
Result<std::string> PostUsage(const std::string& endpoint, const std::string& json);

// Encodes and posts the record to UsageEndpoint(), printing the answer or the failure on
// `out`. Nothing else happens on failure; no retry.
void Emit(const std::string& version, const std::string& feature, std::int64_t time,
          const std::string& machineCode, std::ostream& out);
void Emit(const std::string& version, const std::string& feature, std::int64_t time,
          const std::string& machineCode);

}  // namespace korvane::dal
