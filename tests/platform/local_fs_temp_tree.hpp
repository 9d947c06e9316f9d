/*
 * Makes files, folders and links by path relative to a scratch folder and returns their full
 * paths. Each call creates one item, so parent folders have to be made first.
 */
#pragma once
// A temporary folder for one test, removed with everything in it afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch.hpp"

namespace varnwick::testing {

class TempTree {
public:
    const std::string& root() const { return folder_.path(); }
    std::string path(const std::string& rel) const { return folder_ / rel; }

    // The size is set by ftruncate, so the content reads as zeros and large files cost no writing.
    // Checks use EXPECT because ASSERT needs a function returning void.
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
    // The target is stored as given, so a relative one is resolved from the link's own folder.
    std::string link(const std::string& target, const std::string& rel) const {
        std::string p = path(rel);
        EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
        return p;
    }

private:
    test::TempFolder folder_;
};

}  // namespace varnwick::testing
