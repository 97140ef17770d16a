#pragma once
// What the benchmark measures about a process: CPU time of all its threads,
// resident memory now and at its peak; and running a copy of itself.
#include <string>
#include <vector>

namespace gbx::bench {

double cpuSeconds();     // user + system time of the whole process so far
long residentKiB();      // resident set now
long peakResidentKiB();  // highest resident set so far
double wallSeconds();    // a steady clock

// Runs this program again with args and gives what it wrote to standard output.
// Throws std::runtime_error when it cannot start or exits with a failure.
std::string runSelf(const std::vector<std::string>& args);

// The same with another program.
std::string runProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace gbx::bench
