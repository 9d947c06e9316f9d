#pragma once
// A library, once loaded, stays for the whole process: cases about when a
// library is opened, or about one that is missing, run in a fresh copy of
// the test program.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace varnwick::test {

// Runs the DISABLED_ case `suite_and_case` ("Suite.DISABLED_Case") of this
// test program alone, with the shell assignments `env` in front (such as a
// library path); true when it passed. `out` receives what it printed.
inline bool case_passes_alone(const std::string& suite_and_case, const std::string& env, std::string& out) {
    char exe[4096] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return false;
    const std::string cmd =
        env + " '" + exe + "' --gtest_also_run_disabled_tests --gtest_filter='" + suite_and_case + "' 2>&1";
    FILE* f = ::popen(cmd.c_str(), "r");
    char buf[1024];
    while (f != nullptr && ::fgets(buf, sizeof buf, f) != nullptr) out += buf;
    const int status = f != nullptr ? ::pclose(f) : -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.find("[  PASSED  ] 1 test") != std::string::npos;
}

}  // namespace varnwick::test
