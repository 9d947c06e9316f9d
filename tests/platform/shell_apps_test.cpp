// The desktop's applications for a type, their Exec lines as argument
// vectors, and starting one with files whose names look like shell syntax.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/file_ops_temp.hpp"
#include "platform/shell_apps.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::platform;

namespace {

// Holds a small user and system layout under the temporary root. The lookups receive it as dirs_,
// so applications installed on the machine do not enter the results.
class ShellAppsTest : public TempTree {
protected:
    void SetUp() override {
        // The base class goes first, as the folders below are made inside its tree.
        TempTree::SetUp();
        for (const char* d : {"config", "sysconfig", "data/applications/sub", "sysdata/applications", "bin", "out"})
            mkdirs(d);
        // Order is rank: the first folder is the user's and wins over the second, the system's.
        dirs_.config_dirs = {path("config"), path("sysconfig")};
        dirs_.data_dirs = {path("data"), path("sysdata")};
    }
    // Supplies the group header and the type, so body starts directly with keys. A file of another
    // type has to be written with write() instead.
    void desktop(const std::string& rel, const std::string& body) {
        write(rel, "[Desktop Entry]\nType=Application\n" + body);
    }
    // A stand-in program that writes its folder and arguments, one per line,
    // into the file named by its first argument.
    std::string recorder() {
        // The output goes to a ".part" file first and is then renamed, so a reader that sees the
        // final name sees all of it. The brackets mark where each argument begins and ends: a name
        // split at a space would show as two lines.
        write("bin/record", "#!/bin/sh\nout=\"$1\"; shift\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } "
                            "> \"$out.part\"; mv \"$out.part\" \"$out\"\n");
        chmod(path("bin/record").c_str(), 0755);
        return path("bin/record");
    }
    // Polls, as the started program runs on its own. 500 rounds of 10 ms give it about 5 seconds;
    // after that the empty string makes the caller's comparison fail.
    std::string wait_for(const std::string& rel) {
        for (int i = 0; i < 500; ++i) {
            if (exists(rel)) return read(rel);
            usleep(10000);
        }
        return {};
    }
    AppSearchDirs dirs_;
};

std::vector<std::string> shell_app_ids(const std::vector<DesktopApp>& apps) {
    std::vector<std::string> ids;
    for (const auto& a : apps) ids.push_back(a.id);
    return ids;
}

}  // namespace

TEST_F(ShellAppsTest, ListsDefaultFirstAndHonoursTheAssociations) {
    desktop("data/applications/alpha.desktop", "Name=Alpha\nName[ru]=Альфа\nExec=alpha %f\nMimeType=text/plain;\n");
    desktop("sysdata/applications/alpha.desktop", "Name=System Alpha\nExec=alpha %f\nMimeType=text/plain;\n");
    // The id is built from the path below "applications" with the slash turned into a dash:
    // sub/beta.desktop becomes sub-beta.desktop. It declares only image/png, so it can appear for
    // text/plain only through mimeapps.list.
    desktop("data/applications/sub/beta.desktop", "Name=Beta\nExec=beta %F\nMimeType=image/png;\n");
    desktop("sysdata/applications/gamma.desktop", "Name=Gamma\nExec=gamma %f\nMimeType=text/plain;\n");
    desktop("sysdata/applications/hidden.desktop", "Name=Hidden\nHidden=true\nExec=h %f\nMimeType=text/plain;\n");
    desktop("sysdata/applications/noexec.desktop", "Name=No exec\nMimeType=text/plain;\n");
    write("sysdata/applications/link.desktop", "[Desktop Entry]\nType=Link\nURL=x\nMimeType=text/plain;\n");
    // The default names a missing application first: the next one counts.
    write("config/mimeapps.list",
          "[Default Applications]\ntext/plain=missing.desktop;sub-beta.desktop;\n"
          "[Added Associations]\ntext/plain=sub-beta.desktop;\n"
          "[Removed Associations]\ntext/plain=gamma.desktop;\n");
    // A less important file cannot bring a removed application back.
    write("sysconfig/mimeapps.list", "[Added Associations]\ntext/plain=gamma.desktop;\n");

    const auto apps = apps_for_type("text/plain", dirs_);
    // missing.desktop is skipped, so sub-beta leads as the default and is not repeated for its
    // added association. alpha follows through its own MimeType. gamma is removed, and the hidden,
    // Exec-less and Link entries do not count as applications.
    EXPECT_EQ(shell_app_ids(apps), (std::vector<std::string>{"sub-beta.desktop", "alpha.desktop"}));
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[1].name, "Alpha");  // the user's own file wins over the system's
    EXPECT_EQ(apps[1].file, path("data/applications/alpha.desktop"));

    // No association names image/png, so the MimeType line alone is enough.
    EXPECT_EQ(shell_app_ids(apps_for_type("image/png", dirs_)), std::vector<std::string>{"sub-beta.desktop"});
    EXPECT_TRUE(apps_for_type("application/x-nothing", dirs_).empty());
}

TEST(ShellAppExec, FileNamesStayOneArgumentEach) {
    DesktopApp app;
    app.id = "t.desktop";
    app.name = "Tool";
    app.icon = "tool-icon";
    app.file = "/apps/t.desktop";
    const std::string odd = "/d/a b;$(touch x)'\"`y`.txt";
    const std::string cyr = "/d/Привет 🌍.txt";
    // argvs has one inner vector for each process to start. With two files %f gives two processes,
    // %F a single one with both. An Exec line without a file code starts once and drops the files,
    // and %f without files leaves just "tool".
    struct Case {
        std::string exec;
        std::vector<std::string> paths;
        std::vector<std::vector<std::string>> argvs;
    } cases[] = {
        {"tool %f", {odd}, {{"tool", odd}}},
        {"tool --x=%f", {cyr}, {{"tool", "--x=" + cyr}}},
        {"tool %f", {odd, cyr}, {{"tool", odd}, {"tool", cyr}}},
        {"tool %F --end", {odd, cyr}, {{"tool", odd, cyr, "--end"}}},
        {"tool %u", {"/d/a b#?%.txt"}, {{"tool", "file:///d/a%20b%23%3F%25.txt"}}},
        {"tool %U", {"/x", "/y"}, {{"tool", "file:///x", "file:///y"}}},
        {"\"/opt/My Tool/run\" %i %c 100%% %k %d %f", {"/x"},
         {{"/opt/My Tool/run", "--icon", "tool-icon", "Tool", "100%", "/apps/t.desktop", "/x"}}},
        {"tool \"quoted \\\"arg\\\"\" %f", {"/x"}, {{"tool", "quoted \"arg\"", "/x"}}},
        {"tool --new-window", {"/x", "/y"}, {{"tool", "--new-window"}}},
        {"tool %f", {}, {{"tool"}}},
    };
    for (const auto& c : cases) {
        // One app object serves all rows and only exec changes, so id, name, icon and file stay as
        // set above. In the long row %i becomes two arguments, %c the name, %k the desktop file,
        // %% a single percent sign, and %d vanishes.
        app.exec = c.exec;
        auto argvs = app_exec_argvs(app, c.paths);
        ASSERT_TRUE(argvs) << c.exec;
        EXPECT_EQ(*argvs, c.argvs) << c.exec;
    }
    app.exec = "tool \"unterminated";
    // An unclosed quote gives no result at all, not a guess at where the argument ends.
    EXPECT_FALSE(app_exec_argvs(app, {"/x"}));
}

TEST_F(ShellAppsTest, LaunchHandsTheOddNameOverUnchanged) {
    const std::string record = recorder();
    mkdirs("work dir");
    const std::string odd = path("work dir") + "/a b;$(touch pwned)'\"`touch pwned2`.txt";
    // The file really exists under the odd name. If a shell ever read the name, the two touch
    // commands in it would leave files named pwned and pwned2.
    write("work dir/a b;$(touch pwned)'\"`touch pwned2`.txt", "x");
    DesktopApp app;
    app.id = "rec.desktop";
    app.name = "Recorder";
    // The recorder takes out/one for itself, so its output starts with the folder, followed by
    // --file and the odd name.
    app.exec = "\"" + record + "\" \"" + path("out/one") + "\" --file %f";
    ASSERT_TRUE(launch_app(app, {odd}, path("work dir")));
    EXPECT_EQ(wait_for("out/one"), path("work dir") + "\n[--file]\n[" + odd + "]\n");

    // Path= wins over the folder of the launch.
    app.exec = "\"" + record + "\" \"" + path("out/two") + "\" %F";
    app.working_dir = path("bin");
    ASSERT_TRUE(launch_app(app, {odd, path("work dir")}, path("work dir")));
    EXPECT_EQ(wait_for("out/two"), path("bin") + "\n[" + odd + "]\n[" + path("work dir") + "]\n");
    // wait_for has seen both outputs by now, so both programs have already received their
    // arguments. The touch commands would have acted in the program's folder: "work dir" for the
    // first launch, "bin" for the second.
    EXPECT_FALSE(exists("work dir/pwned"));
    EXPECT_FALSE(exists("work dir/pwned2"));
    EXPECT_FALSE(exists("bin/pwned"));

    app.exec = path("bin/nothing-here") + " %f";
    auto missing = launch_app(app, {odd}, path("work dir"));
    ASSERT_FALSE(missing);
    // A program that does not exist is reported by launch_app itself, and the message names it.
    EXPECT_NE(test::english(missing.error()).find("nothing-here"), std::string::npos);
}

TEST_F(ShellAppsTest, MimeTypeOfItems) {
    mkdirs("data/mime");
    // Each line reads weight, type and pattern, separated by colons.
    write("data/mime/globs2", "50:text/plain:*.txt\n50:image/png:*.png\n");
    setenv("XDG_DATA_HOME", path("data").c_str(), 1);
    // A folder with a .txt name: being a folder has to win over the pattern.
    mkdirs("items/folder.txt");
    // Empty on purpose, so only the name can lead to text/plain. "noname" is the opposite case,
    // with nothing but its content to go by.
    write("items/note.txt", "");
    write("items/noname", "plain words");
    // The literal is split because E is a hex digit and would be read as part of \x7f. The length
    // 6 is given because the text ends in two NUL bytes, which a plain C string would lose.
    write("items/elf", std::string("\x7f" "ELF\0\0", 6));
    EXPECT_EQ(mime_type_of_item(path("items/folder.txt")), "inode/directory");
    EXPECT_EQ(mime_type_of_item(path("items/note.txt")), "text/plain");
    EXPECT_EQ(mime_type_of_item(path("items/noname")), "text/plain");
    EXPECT_EQ(mime_type_of_item(path("items/elf")), "application/x-object");
}
