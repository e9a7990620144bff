#pragma once

#include <string>
#include <vector>

namespace morvane::cli {

// Exit statuses of qtb.
enum Status { Done = 0, Refused = 1, Usage = 2 };

// Runs `qtb ARGS…` (the program name left out): output goes to standard
// output in UTF-8, messages to standard error in Russian.
int run(const std::vector<std::string>& args);

} // namespace morvane::cli
