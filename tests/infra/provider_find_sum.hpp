#pragma once
// The byte total that `find DIR -xdev -type f -printf '%s\n'` reports, the
// reference the folder sizes are checked against.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace varnwick::testing {

inline std::uint64_t find_file_bytes(const std::string& dir) {
    std::string command = "find '" + dir + "' -xdev -type f -printf '%s\\n'";
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    std::istringstream in(out);
    std::uint64_t sum = 0;
    for (std::uint64_t n; in >> n;) sum += n;
    return sum;
}

}  // namespace varnwick::testing
