#pragma once
// A small photo library for the duplicate finder's tests, and the outside
// tools that check its work.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "platform/file_ops_temp.hpp"

namespace varnwick::test {

// `n` bytes that differ for every seed.
inline std::string dup_test_bytes(unsigned seed, std::size_t n) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

class DuplicateTree : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        lib = path("lib");
        mkdirs("lib");
    }
    std::string in_lib(const std::string& rel) const { return lib + "/" + rel; }
    void put(const std::string& rel, const std::string& content) const {
        const std::string full = in_lib(rel);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::FILE* f = std::fopen(full.c_str(), "wb");
        ASSERT_NE(f, nullptr) << full;
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    // Every file's digest and path below the library, sorted; the journal
    // folder (which only ever grows) left out.
    std::string library_snapshot() const {
        return shell("cd '" + lib + "' && find . -path ./.sorrelby-journal -prune -o -type f -print0 | sort -z | "
                     "xargs -0 -r sha256sum");
    }
    std::string lib;
};

}  // namespace varnwick::test
