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
        varnwick::set_language(varnwick::Language::English);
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
};
