/*
 * Each tree gets its own uniquely named folder below the system's temporary directory, so tests
 * can run side by side. Names are given relative to that root and joined to it by path(). Parents
 * must be made before what they contain, because no call creates missing folders.
 */
#pragma once
// A temporary folder tree for provider tests, removed afterwards, and a way to
// run shell tools against it for comparison.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace varnwick::testing {

class ProviderTree {
public:
    ProviderTree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "varnwick-provider-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so the string must be writable and
        // is stored only afterwards.
        EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    ~ProviderTree() {
        // The overload with an error code reports failure without throwing, as a destructor must
        // not throw.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ProviderTree(const ProviderTree&) = delete;
    ProviderTree& operator=(const ProviderTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // An existing file is emptied first, so a second call replaces the content.
    std::string file(const std::string& rel, std::size_t size = 0) const {
        std::string p = path(rel);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << p;
        if (size > 0) {
            std::string data(size, 'x');
            EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(size));
        }
        ::close(fd);
        return p;
    }
    std::string dir(const std::string& rel) const {
        std::string p = path(rel);
        EXPECT_EQ(::mkdir(p.c_str(), 0755), 0) << p;
        return p;
    }
    std::string link(const std::string& target, const std::string& rel) const {
        std::string p = path(rel);
        EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
        return p;
    }

private:
    std::string root_;
};

// Standard output of a shell command.
inline std::string shell_output(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    // A command that cannot be started gives the same empty string as one that prints nothing.
    if (!f) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
    ::pclose(f);
    return out;
}

}  // namespace varnwick::testing
