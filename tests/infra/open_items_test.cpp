// The launchers of the open commands, with stand-in programs on a private PATH.
#include "infra/open_items.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "domain/language.hpp"
#include "platform/file_ops_temp.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

class OpenItems : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        root_ = root;
        // The value is copied into a string before setenv changes PATH, because the pointer from
        // getenv may no longer be valid afterwards.
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        mkdirs("bin");
        setenv("PATH", path("bin").c_str(), 1);
        setenv("OUT", path("out").c_str(), 1);
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        unsetenv("TERMINAL");
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("OUT");
        unsetenv("VISUAL");
        TempTree::TearDown();
    }
    // Records its current folder and arguments into $OUT, which appears
    // whole: a reader never sees the folder line alone.
    void fake_program(const std::string& name) {
        std::string p = root_ + "/bin/" + name;
        std::ofstream(p) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } > \"$OUT.part\""
                            " && /bin/mv \"$OUT.part\" \"$OUT\"\n";
        chmod(p.c_str(), 0755);
    }
    // Polls every 10 ms for up to 500 rounds, about five seconds, because the launched program
    // writes its result in its own time. On a timeout the empty string makes the caller's
    // comparison fail.
    std::string wait_out() {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(root_ + "/out", std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (!text.empty() && text.back() == '\n') return text;
            usleep(10000);
        }
        return {};
    }
    std::string root_;
    std::string saved_path_;
};

}  // namespace

TEST_F(OpenItems, EditorStartsInTheFilesFolderWithThePathAsOneArgument) {
    fake_program("myedit");
    mkdir((root_ + "/docs").c_str(), 0700);
    // The quotes, the space and $(x) would be split or expanded if the path passed through a shell
    // unquoted.
    const std::string file = root_ + "/docs/it's a \"file\" $(x).txt";
    ASSERT_TRUE(fsops_open_with_editor("myedit --line=1 %f", file));
    EXPECT_EQ(wait_out(), root_ + "/docs\n[--line=1][" + file + "]\n");
}

TEST_F(OpenItems, EmptyEditorUsesTheEnvironmentEditorElseTheDefaultApplication) {
    fake_program("xdg-open");
    ASSERT_TRUE(fsops_open_with_editor("   ", root_ + "/a.txt"));
    EXPECT_EQ(wait_out(), root_ + "\n[" + root_ + "/a.txt]\n");
    // Without this the next wait_out would return the first launch's output at once.
    unlink((root_ + "/out").c_str());

    fake_program("x-terminal-emulator");
    // The value must be split into words: the terminal gets -e, vi and -R as separate arguments,
    // then the file.
    setenv("VISUAL", "vi -R", 1);
    ASSERT_TRUE(fsops_open_with_editor("", root_ + "/a.txt"));
    EXPECT_EQ(wait_out(), root_ + "\n[-e][vi][-R][" + root_ + "/a.txt]\n");
}

TEST_F(OpenItems, EditorFailuresAreTexts) {
    auto missing = fsops_open_with_editor("nosuchprog %f", "/x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(test::english(missing.error()), "program “nosuchprog” not found");
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    auto none = fsops_open_with_editor("\"\"", "/x");
    // Two quotes make one empty word: an empty program name.
    ASSERT_FALSE(none);
    EXPECT_EQ(test::russian(none.error()), "не задана программа");
}

TEST_F(OpenItems, TerminalNeedsAFolder) {
    fake_program("x-terminal-emulator");
    std::ofstream(root_ + "/file.txt") << "x";
    struct Case {
        std::string path;
        std::optional<std::string> started_in;
    } cases[] = {
        {root_, root_},
        {root_ + "/file.txt", std::nullopt},
        {root_ + "/missing", std::nullopt},
    };
    for (const auto& c : cases) {
        unlink((root_ + "/out").c_str());
        auto s = fsops_open_terminal_here(c.path);
        if (c.started_in) {
            ASSERT_TRUE(s) << c.path;
            // With no arguments the second line is empty, hence two line ends.
            EXPECT_EQ(wait_out(), *c.started_in + "\n\n");
        } else {
            ASSERT_FALSE(s) << c.path;
            EXPECT_EQ(test::english(s.error()), "Open a folder first");
            EXPECT_EQ(s.error().kind, ErrorKind::NotADirectory);
        }
    }
}

TEST_F(OpenItems, TerminalOnAnArchiveMemberOpensInTheArchivesFolder) {
    fake_program("x-terminal-emulator");
    mkdir((root_ + "/Data").c_str(), 0700);
    std::ofstream(root_ + "/Data/pack.zip") << "PK";
    ASSERT_TRUE(fsops_open_terminal_here(root_ + "/Data/pack.zip/inner"));
    EXPECT_EQ(wait_out(), root_ + "/Data\n\n");
}

TEST_F(OpenItems, ExplorerOpensThePathWithTheDefaultApplication) {
    fake_program("xdg-open");
    ASSERT_TRUE(fsops_open_in_explorer(root_));
    EXPECT_EQ(wait_out(), std::string(getcwd(nullptr, 0)) + "\n[" + root_ + "]\n");
}
