#pragma once

#include <optional>

#include "base/types.h"

// What the companions' command lines share.

// The most files one run reads at once.
inline constexpr int32 kMostJobs = 1024;

// The count of -j N: a decimal number from 1 to kMostJobs, or none.
std::optional<int32> job_count(const String& text);

// Ends a companion's job with a usage failure: "PROGRAM: TEXT", the hint to its --help, and
// status 1.
void usage_failure(const char* program, const String& text);
