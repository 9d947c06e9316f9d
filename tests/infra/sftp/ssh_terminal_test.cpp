// The SSH terminal's command: quoting checked by a real shell, and the
// argument vector the desktop's terminal receives.
#include "infra/sftp/ssh_terminal.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "infra/ftp/ftp_peers.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

TEST(SshTerminalTest, QuotedFolderSurvivesTheShell) {
    for (std::string folder : {"/home/u/plain", "/it's here", "/$HOME `x` \"q\"", "/line\nbreak", "/Папка 📁"}) {
        EXPECT_EQ(testing::run_output({"sh", "-c", "printf %s " + shell_single_quote(folder)}), folder);
    }
    EXPECT_EQ(ssh_remote_start_command(std::nullopt), "exec \"${SHELL:-/bin/sh}\" -l");
    EXPECT_EQ(ssh_remote_start_command("/it's"), "cd '/it'\\''s' 2>/dev/null || true; exec \"${SHELL:-/bin/sh}\" -l");
}

class SshTerminalLaunchTest : public ::testing::Test {
protected:
    // A stand-in terminal first on PATH that records the words it was given.
    void SetUp() override {
        folder_ = scratch_.path();
        record_ = folder_ + "/argv";
        {
            std::ofstream script(folder_ + "/x-terminal-emulator");
            script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " << record_ << ".tmp\nmv "
                   << record_ << ".tmp " << record_ << "\n";
        }
        ::chmod((folder_ + "/x-terminal-emulator").c_str(), 0755);
        saved_path_ = ::getenv("PATH");
        ::setenv("PATH", (folder_ + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }
    std::vector<std::string> recorded_argv() {
        for (int i = 0; i < 300 && !std::filesystem::exists(record_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(record_);
        std::vector<std::string> argv;
        for (std::string word; std::getline(in, word, '\0');) argv.push_back(word);
        return argv;
    }
    test::TempFolder scratch_{"term"};
    std::string folder_, record_, saved_path_;
};

TEST_F(SshTerminalLaunchTest, TerminalGetsSshWithTheHostAfterDoubleDash) {
    const RemoteServer server{"deploy", "files.example.com", 2222, RemoteProtocol::Sftp};
    auto started = launch_ssh_terminal(server, std::string("/srv/a b"), std::string("/keys/id"));
    ASSERT_TRUE(started) << started.error().text;
    EXPECT_EQ(*started, "x-terminal-emulator");
    const std::vector<std::string> expected{"-e",
                                            "ssh",
                                            "-t",
                                            "-p",
                                            "2222",
                                            "-i",
                                            "/keys/id",
                                            "-l",
                                            "deploy",
                                            "--",
                                            "files.example.com",
                                            "cd '/srv/a b' 2>/dev/null || true; exec \"${SHELL:-/bin/sh}\" -l"};
    EXPECT_EQ(recorded_argv(), expected);
}

TEST_F(SshTerminalLaunchTest, WithoutUserSshChoosesItsOwn) {
    ASSERT_TRUE(launch_ssh_terminal(RemoteServer{"", "::1", 22, RemoteProtocol::Sftp}, std::nullopt, std::nullopt));
    const std::vector<std::string> expected{"-e", "ssh", "-t",  "-p",
                                            "22", "--",  "::1", "exec \"${SHELL:-/bin/sh}\" -l"};
    EXPECT_EQ(recorded_argv(), expected);
}

TEST_F(SshTerminalLaunchTest, RefusedNamesStartNothing) {
    // user, host
    const std::vector<std::pair<std::string, std::string>> cases{
        {"-oProxyCommand=x", "h"},
        {"u", "-oProxyCommand=x"},
        {"u", "h; rm -rf ~"},
        {"u$(id)", "h"},
        {"u", "h\nx"},
        {"u`id`", "h"},
        {"u", ""},
    };
    for (const auto& c : cases) {
        auto refused =
            launch_ssh_terminal(RemoteServer{c.first, c.second, 22, RemoteProtocol::Sftp}, std::nullopt, std::nullopt);
        ASSERT_FALSE(refused) << c.first << "@" << c.second;
        EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);
    }
    auto ftp = launch_ssh_terminal(RemoteServer{"u", "h", 21, RemoteProtocol::Ftp}, std::nullopt, std::nullopt);
    ASSERT_FALSE(ftp);
    EXPECT_EQ(ftp.error().kind, ErrorKind::Unsupported);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace
}  // namespace varnwick
