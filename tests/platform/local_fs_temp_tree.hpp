#pragma once
// A temporary folder for one test, removed with everything in it afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace varnwick::testing {

class TempTree {
public:
    TempTree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "varnwick-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        root_ = tmpl;
    }
    ~TempTree() {
        std::error_code ec;
        // Restore permissions a test took away, so that removal works.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
        }
        ::chmod(root_.c_str(), 0755);
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    std::string file(const std::string& rel, std::size_t size = 0) const {
        std::string p = path(rel);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << p;
        if (size > 0) {
            EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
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

}  // namespace varnwick::testing
