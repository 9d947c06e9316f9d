// Starting programs with argument vectors, and the editor command's words.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "domain/language.hpp"
#include "platform/desktop_open.hpp"
#include "platform/file_ops_temp.hpp"
#include "platform/process_launch.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::platform;

namespace {

// Returns the child's exit code, or -1 when a signal ended it. waitpid is repeated when a signal
// interrupts the wait, since the child has not been collected then.
int wait_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for a file that a detached program writes; the program runs on its own.
std::string wait_for_file(const std::string& path) {
    // Polls up to 500 times with 10 ms between tries, about 5 seconds. Text counts as complete
    // only when it ends in a newline, so a record caught half-written is read again.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (!text.empty() && text.back() == '\n') return text;
        usleep(10000);
    }
    // Time ran out. The empty text makes the caller's comparison fail instead of hanging the test.
    return {};
}

// Fixture for tests that change PATH and other environment variables. These belong to the whole
// process, so a value left behind would change what later tests find; SetUp keeps the old PATH and
// TearDown puts it back.
class LaunchTest : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        // Copied into a string, because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        mkdirs("bin");
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("TERMINAL");
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        unsetenv("OUT");
        TempTree::TearDown();
    }
    // A stand-in program in the private bin folder that records its current
    // folder and its arguments, one per line, into $OUT. The record is built
    // first and written by one printf, so a reader never sees the folder line
    // alone (only shell builtins: PATH holds nothing else).
    void fake_program(const std::string& name) {
        write("bin/" + name,
              "#!/bin/sh\nd=$(pwd); args=''\nfor a in \"$@\"; do args=\"$args[$a]\"; done\n"
              "printf '%s\\n%s\\n' \"$d\" \"$args\" > \"$OUT\"\n");
        // Without the execute bit the script could not be started as a program.
        chmod(path("bin/" + name).c_str(), 0755);
    }
    // Hides the machine's own programs, so a lookup finds just what fake_program has put there.
    // The scripts still run, since their first line names /bin/sh by its full path.
    void only_private_path() { setenv("PATH", path("bin").c_str(), 1); }
    std::string saved_path_;
};

}  // namespace

TEST(LaunchWords, SplitsLikeTheEditorSetting) {
    // Blanks separate words, including the no-break and ideographic spaces, and quotes join text
    // within a word, so a"b c"d is one word. An empty pair of quotes still makes a word. A
    // backslash is an ordinary character and does not escape the quote after it; a quote left open
    // runs to the end.
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"code --goto %f:1", {"code", "--goto", "%f:1"}},
        {"\"/opt/My Editor/edit\" -n %f", {"/opt/My Editor/edit", "-n", "%f"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"back\\slash \\\"q", {"back\\slash", "\\q"}},
        {"one\u00a0two\u3000three", {"one", "two", "three"}},
        {"\"unterminated quote", {"unterminated quote"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_words(c.text), c.words) << c.text;
}

TEST_F(LaunchTest, EditorArgumentsSubstituteOrAppendThePath) {
    // A space, a semicolon and a command substitution in one name: it has to stay a single
    // argument throughout.
    const std::string file = "/data/a b;$(x).txt";
    // Each %f among the arguments becomes the path, also inside a longer word; when no argument
    // has one, the path is added at the end. In the last case the only %f is the program word, so
    // the path is still added.
    struct Case {
        std::string command;
        std::vector<std::string> argv;
    } cases[] = {
        {"code --goto %f:1", {"code", "--goto", file + ":1"}},
        {"  vim  ", {"vim", file}},
        {"prog \"\" x", {"prog", "", "x", file}},
        {"diff %f %f", {"diff", file, file}},
        // The program word itself is never substituted.
        {"%f -x", {"%f", "-x", file}},
    };
    for (const auto& c : cases) {
        auto argv = editor_argv(c.command, file);
        ASSERT_TRUE(argv) << c.command;
        EXPECT_EQ(*argv, c.argv) << c.command;
    }
    // Blanks alone give no program word, so this is an input error and not a vector holding just
    // the file.
    auto empty = editor_argv("  ", file);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, ErrorKind::InvalidInput);
    EXPECT_EQ(test::english(empty.error()), "no program specified");
}

TEST_F(LaunchTest, UnquotedProgramPathWithSpacesIsOneProgram) {
    mkdirs("My Editor");
    write("My Editor/edit", "#!/bin/sh\n");
    chmod(path("My Editor/edit").c_str(), 0755);
    // No quotes surround the path, so plain splitting would take the part up to "My" as the
    // program. The executable file made above is what the whole text names.
    auto argv = editor_argv(path("My Editor/edit"), "/f");
    ASSERT_TRUE(argv);
    EXPECT_EQ(*argv, (std::vector<std::string>{path("My Editor/edit"), "/f"}));
}

// The name is full of characters a shell would act on. It has to arrive as one argument, so that
// touch creates a single file with exactly this name.
TEST_F(LaunchTest, ArgumentsNeverPassThroughAShell) {
    const std::string name = "a b 'q' \"d\" ; $(touch pwned) `touch pwned2` * & |x";
    // The second member is the folder the program starts in, so the relative name is created under
    // root, where the checks look for it.
    auto pid = spawn_process({{"touch", name}, root});
    ASSERT_TRUE(pid) << test::english(pid.error());
    // The child runs alongside the test; the files can be checked only after it has ended.
    EXPECT_EQ(wait_exit(*pid), 0);
    struct stat st {};
    EXPECT_EQ(stat(path(name).c_str(), &st), 0);
    // These two files would exist if a shell had run the substitutions inside the name.
    EXPECT_NE(stat(path("pwned").c_str(), &st), 0);
    EXPECT_NE(stat(path("pwned2").c_str(), &st), 0);
}

TEST_F(LaunchTest, MissingProgramIsNotFound) {
    // The failed start is reported by the call itself, so the caller need not wait for a child to
    // learn that the program is missing.
    auto pid = spawn_process({{"varnwick-no-such-program"}, std::nullopt});
    ASSERT_FALSE(pid);
    EXPECT_EQ(pid.error().kind, ErrorKind::NotFound);
    Error e = program_start_error(pid.error(), "varnwick-no-such-program");
    EXPECT_EQ(test::english(e), "program “varnwick-no-such-program” not found");
    EXPECT_EQ(test::russian(program_start_error(pid.error(), "x")), "программа «x» не найдена");
    // An error of another kind keeps its own message; only NotFound is turned into one that names
    // the program.
    Error other(ErrorKind::PermissionDenied, "Permission denied");
    EXPECT_EQ(test::english(program_start_error(other, "x")), "Permission denied");
    auto empty = spawn_process({{}, std::nullopt});
    EXPECT_FALSE(empty);
}

TEST_F(LaunchTest, DesktopOpenHandsThePathToXdgOpen) {
    fake_program("xdg-open");
    only_private_path();
    setenv("OUT", path("out").c_str(), 1);
    const std::string weird = "/x/it's \"odd\" $(id).pdf";
    ASSERT_TRUE(desktop_open(weird));
    // The program is detached and may still be running when desktop_open returns, so its record is
    // awaited.
    std::string out = wait_for_file(path("out"));
    // The fake program puts each argument in brackets, so this match shows that the path came as
    // one argument, spaces and quotes included.
    EXPECT_NE(out.find("[" + weird + "]\n"), std::string::npos) << out;
}

TEST_F(LaunchTest, TerminalPrefersXTerminalEmulatorThenTerminalVariable) {
    setenv("OUT", path("out").c_str(), 1);
    mkdirs("work dir");
    fake_program("myterm");
    only_private_path();
    // myterm is on PATH but nothing names it yet, so no terminal is found, and opening one fails
    // with NotFound.
    EXPECT_FALSE(terminal_program());
    auto none = open_terminal_in(path("work dir"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ErrorKind::NotFound);

    // The variable is a command line, not just a path: it is split into words, and --hold arrives
    // as an argument.
    setenv("TERMINAL", (path("bin/myterm") + " --hold").c_str(), 1);
    ASSERT_TRUE(open_terminal_in(path("work dir")));
    // The first line of the record is the folder the terminal started in, here one with a space in
    // its name.
    EXPECT_EQ(wait_for_file(path("out")), path("work dir") + "\n[--hold]\n");

    fake_program("x-terminal-emulator");
    // TERMINAL is still set, so this shows which of the two is preferred.
    ASSERT_EQ(terminal_program(), (std::vector<std::string>{"x-terminal-emulator"}));
}

TEST_F(LaunchTest, EnvironmentEditorRunsInTheTerminal) {
    // Has to be on PATH for the lookup to find it; the checks below only compare argument vectors.
    fake_program("x-terminal-emulator");
    only_private_path();
    EXPECT_TRUE(environment_editor_argv("/f").empty());
    setenv("EDITOR", "nano", 1);
    EXPECT_EQ(environment_editor_argv("/f"), (std::vector<std::string>{"x-terminal-emulator", "-e", "nano", "/f"}));
    // EDITOR is still set, so VISUAL goes first. Its value is split into words and the file comes
    // last.
    setenv("VISUAL", "vim -u NONE", 1);
    EXPECT_EQ(environment_editor_argv("/f"),
              (std::vector<std::string>{"x-terminal-emulator", "-e", "vim", "-u", "NONE", "/f"}));
}
