// The SSH terminal's command: quoting checked by a real shell, and the
// argument vector the desktop's terminal receives.
#include "infra/sftp/ssh_terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "infra/ftp/ftp_peers.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

TEST(SshTerminalTest, QuotedFolderSurvivesTheShell) {
    // Apart from the plain one, each folder holds something the shell or a careless quoting would
    // change: a single quote, a space, a variable, backquotes, double quotes, a line break or
    // non-ASCII bytes. "printf %s" adds no newline, so the output must equal the folder byte for
    // byte.
    for (std::string folder : {"/home/u/plain", "/it's here", "/$HOME `x` \"q\"", "/line\nbreak", "/Папка 📁"}) {
        EXPECT_EQ(testing::run_output({"sh", "-c", "printf %s " + shell_single_quote(folder)}), folder);
    }
    EXPECT_EQ(ssh_remote_start_command(std::nullopt), "exec \"${SHELL:-/bin/sh}\" -l");
    // A single quote cannot be escaped inside single quotes, so "/it's" closes them after "/it",
    // adds \' and opens them again for "s". "|| true" lets the login shell start even when the
    // folder cannot be entered.
    EXPECT_EQ(ssh_remote_start_command("/it's"), "cd '/it'\\''s' 2>/dev/null || true; exec \"${SHELL:-/bin/sh}\" -l");
}

class SshTerminalLaunchTest : public ::testing::Test {
protected:
    // A stand-in terminal first on PATH that records the words it was given.
    void SetUp() override {
        folder_ = scratch_.path();
        record_ = folder_ + "/argv";
        {
            // The block closes the stream before anything runs the script: its text must be
            // flushed, and Linux refuses to execute a file that is still open for writing.
            std::ofstream script(folder_ + "/x-terminal-emulator");
            // Each word ends in a NUL, since words may hold spaces or line breaks. The record is
            // written under another name and then renamed, so a reader that waits for the file to
            // exist finds it complete.
            script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " << record_ << ".tmp\nmv "
                   << record_ << ".tmp " << record_ << "\n";
        }
        ::chmod((folder_ + "/x-terminal-emulator").c_str(), 0755);
        // PATH belongs to the whole process, so TearDown puts it back for later tests. The old
        // value stays behind the scratch folder because the script itself still needs "mv".
        saved_path_ = ::getenv("PATH");
        ::setenv("PATH", (folder_ + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }
    // The terminal runs as a separate process, so its record may appear after the launch returned.
    // This waits up to 3 seconds (300 times 10 ms); if nothing appears, the result is empty and
    // the comparison fails instead of hanging.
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
    ASSERT_TRUE(started) << test::english(started.error());
    EXPECT_EQ(*started, "x-terminal-emulator");
    // The remote command stays one word although it has spaces, because ssh hands it to the
    // server's shell. "--" ends ssh's options before the host.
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

// PuTTY's keys are not for ssh; the user always goes with "-l".
TEST(SshTerminalTest, PuttyKeysAreLeftOutAndTheUserIsAlwaysGiven) {
    struct Case {
        const char* key;
        bool passed;
    };
    // Only the file name's ending counts, in upper or lower case. A folder called "keys.ppk", a
    // further ending such as ".bak" and a name that is nothing but ".ppk" all leave the key in
    // use.
    for (const Case& c : {Case{"/keys/id", true}, Case{"/keys/work.ppk", false}, Case{"/keys/WORK.PPK", false},
                          Case{"/keys/.ppk", true}, Case{"/keys.ppk/id_ed25519", true}, Case{"/keys/a.ppk.bak", true},
                          Case{"/keys/ключ 🔑.Ppk", false}}) {
        const auto argv = ssh_terminal_ssh_argv(RemoteServer{"деплой", "h", 22, RemoteProtocol::Sftp}, std::nullopt,
                                                std::string(c.key));
        const bool has_key = std::find(argv.begin(), argv.end(), "-i") != argv.end();
        EXPECT_EQ(has_key, c.passed) << c.key;
        EXPECT_EQ(is_putty_key_file(c.key), !c.passed) << c.key;
        const auto l = std::find(argv.begin(), argv.end(), "-l");
        ASSERT_NE(l, argv.end());
        EXPECT_EQ(*(l + 1), "деплой");
    }
    // An empty user is still passed as an empty word after "-l". Without a folder the command has
    // no "cd", and without a key there is no "-i".
    const auto empty_user = ssh_terminal_ssh_argv(RemoteServer{"", "h", 22, RemoteProtocol::Sftp}, std::nullopt, {});
    const std::vector<std::string> expected{"ssh", "-t", "-p", "22", "-l", "", "--", "h",
                                            "exec \"${SHELL:-/bin/sh}\" -l"};
    EXPECT_EQ(empty_user, expected);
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
    // User and host are acceptable here, so the refusal comes from the protocol and has a
    // different error kind.
    auto ftp = launch_ssh_terminal(RemoteServer{"u", "h", 21, RemoteProtocol::Ftp}, std::nullopt, std::nullopt);
    ASSERT_FALSE(ftp);
    EXPECT_EQ(ftp.error().kind, ErrorKind::Unsupported);
    // A terminal started by mistake would write its record a little later; checking at once could
    // miss it. One check covers all the launches above.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace
}  // namespace varnwick
