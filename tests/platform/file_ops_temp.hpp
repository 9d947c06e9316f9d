#pragma once
// A private temporary folder per test, with HOME and XDG_DATA_HOME pointed
// into it so that nothing reaches the real user's trash; texts in English.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "domain/language.hpp"
#include "support/scratch.hpp"

class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder_.path();
        home = root + "/home";
        mkdir(home.c_str(), 0700);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    }
    // HOME goes back as it was: a later test of the same program must not
    // make folders again under this one once it is gone.
    void TearDown() override {
        restore("HOME", saved_home_);
        restore("XDG_DATA_HOME", saved_data_home_);
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void write(const std::string& rel, const std::string& content) const {
        std::ofstream(path(rel), std::ios::binary) << content;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void mkdirs(const std::string& rel) const {
        std::string cmd = "mkdir -p '" + path(rel) + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // The standard output of a shell command (outside tools that check our work).
    static std::string shell(const std::string& cmd) {
        std::string out;
        FILE* f = popen(cmd.c_str(), "r");
        char buf[512];
        while (f && fgets(buf, sizeof buf, f)) out += buf;
        if (f) pclose(f);
        return out;
    }
    bool exists(const std::string& rel) const {
        struct stat st;
        return lstat(path(rel).c_str(), &st) == 0;
    }
    varnwick::test::TempFolder folder_;
    std::string root, home;

private:
    static std::optional<std::string> saved(const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::optional<std::string> saved_home_ = saved("HOME");
    std::optional<std::string> saved_data_home_ = saved("XDG_DATA_HOME");
};
