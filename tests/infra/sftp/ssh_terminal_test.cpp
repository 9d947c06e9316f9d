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

namespace varnwick {
namespace {

TEST(SshTerminalTest, QuotedFolderSurvivesTheShell) {
    for (std::string folder : {"/home/u/plain", "/it's here", "/$HOME `x` \"q\"", "/line\nbreak", "/Папка 📁"}) {
        EXPECT_EQ(testing::run_output({"sh", "-c", "printf %s " + shell_single_quote(folder)}), folder);
    }
    EXPECT_EQ(ssh_remote_start_command(std::nullopt), "exec \"${SHELL:-/bin/sh}\" -l");
    EXPECT_EQ(ssh_remote_start_command("/it's"), "cd '/it'\\''s' 2>/dev/null || true; exec \"${SHELL:-/bin/sh}\" -l");
}

TEST(SshTerminalTest, TerminalGetsSshWithTheHostAfterDoubleDash) {
    std::string pattern = std::filesystem::temp_directory_path() / "varnwick-term-XXXXXX";
    const std::string folder = ::mkdtemp(pattern.data());
    const std::string record = folder + "/argv";
    {
        std::ofstream script(folder + "/x-terminal-emulator");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " << record << ".tmp\nmv " << record
               << ".tmp " << record << "\n";
    }
    ::chmod((folder + "/x-terminal-emulator").c_str(), 0755);
    const std::string saved_path = ::getenv("PATH");
    ::setenv("PATH", (folder + ":" + saved_path).c_str(), 1);

    const RemoteServer server{"-oProxyCommand=x", "-host", 2222, RemoteProtocol::Sftp};
    auto started = launch_ssh_terminal(server, std::string("/srv/a b"), std::string("/keys/id"));
    ::setenv("PATH", saved_path.c_str(), 1);
    ASSERT_TRUE(started) << started.error().text;
    EXPECT_EQ(*started, "x-terminal-emulator");
    for (int i = 0; i < 300 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::vector<std::string> argv;
    for (std::string word; std::getline(in, word, '\0');) argv.push_back(word);
    const std::vector<std::string> expected{
        "-e",       "ssh",   "-t",
        "-p",       "2222",  "-i",
        "/keys/id", "-l",    "-oProxyCommand=x",
        "--",       "-host", "cd '/srv/a b' 2>/dev/null || true; exec \"${SHELL:-/bin/sh}\" -l"};
    EXPECT_EQ(argv, expected);
    std::filesystem::remove_all(folder);

    auto ftp = launch_ssh_terminal(RemoteServer{"u", "h", 21, RemoteProtocol::Ftp}, std::nullopt, std::nullopt);
    ASSERT_FALSE(ftp);
    EXPECT_EQ(ftp.error().kind, ErrorKind::Unsupported);
}

}  // namespace
}  // namespace varnwick
