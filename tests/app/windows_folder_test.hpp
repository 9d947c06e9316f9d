#pragma once
// A fixture with a Windows folder of the test's own in WINDIR, put back as
// it was after the test. Paths made from WINDIR hold backslashes, so their
// files land beside it: WINDIR is kept one level down in the test's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch.hpp"

namespace varnwick::test {

class WindowsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_ / "windows";
        std::filesystem::create_directory(dir_);
        if (const char* old = std::getenv("WINDIR")) saved_ = old;
        ::setenv("WINDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("WINDIR", saved_->c_str(), 1);
        else
            ::unsetenv("WINDIR");
    }

    TempFolder scratch_{"windir"};
    std::string dir_;  // WINDIR

private:
    std::optional<std::string> saved_;
};

}  // namespace varnwick::test
