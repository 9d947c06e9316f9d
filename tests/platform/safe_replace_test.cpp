/*
 * Writes files through safe_write and its two shorthands inside a scratch folder, then checks
 * content, mode, error kind and stray temporary files. The option presets decide the outcome:
 * settings() replaces an existing file and creates missing folders, transfer(false) creates
 * folders but does not replace a name taken during the write, and capture() refuses both an
 * existing target and a missing folder. Tests that need something to happen in the middle of a
 * write do it in the callback, which receives the open descriptor.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/file_ops.hpp"
#include "platform/safe_replace.hpp"
#include "platform/temp_files.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::platform;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch_
// folder and no files from another.
class SafeReplace : public ::testing::Test {
protected:
    void SetUp() override { dir_ = scratch_.path(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // A file that cannot be opened reads as an empty string, the same as an empty file. Links are
    // followed, so reading a link shows the content of what it points to.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next line of a test runs.
    static void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // No temporary file or folder may stay behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        // Walks all levels, because a temporary file may sit beside a target deep in the tree.
        // Linked folders are not entered, which is the iterator's default, so nothing is counted
        // twice.
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 tests for a prefix: it can match only at the very start of the
            // name.
            if (name.rfind(".tmp", 0) == 0 || is_temp_file_name(name)) out.push_back(e.path());
        }
        return out;
    }
    test::TempFolder scratch_{"safe"};
    fs::path dir_;
};

}  // namespace

TEST_F(SafeReplace, NewFileGetsContentAndCreatedFolders) {
    const std::string target = path("a/b/new.txt");
    ASSERT_TRUE(safe_write_bytes(target, SafeWriteOptions::transfer(false), "hello"));
    EXPECT_EQ(read(target), "hello");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeReplace, MissingFolderFailsWhereNotCreated) {
    const Status s = safe_write_bytes(path("nope/new.bin"), SafeWriteOptions::capture(), "x");
    ASSERT_FALSE(s);
    // The parent is missing, not the target's content, and that must come back as NotFound without
    // "nope" being made on the way.
    EXPECT_EQ(s.error().kind, ErrorKind::NotFound);
    EXPECT_FALSE(fs::exists(dir_ / "nope"));
}

TEST_F(SafeReplace, CreatedFoldersTakeTheGivenModeAndAFailureNamesTheFolder) {
    ASSERT_TRUE(make_dirs(path("p/q"), 0700));
    // Both levels are checked, since the mode has to reach the folders in between and not just the
    // last one. A usual umask such as 022 takes nothing away from 0700.
    for (const char* name : {"p", "p/q"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << name;
    }
    EXPECT_TRUE(make_dirs(path("p/q"), 0700)) << "an existing folder is fine";
    write(path("f"), "x");
    // "f" is a regular file, so "f/sub" cannot be made. The callback would succeed, which leaves
    // the folder step as the one that fails.
    const Status s = safe_write(path("f/sub/new.txt"), SafeWriteOptions::settings(), [](int) { return Status(); });
    ASSERT_FALSE(s);
    EXPECT_NE(test::english(s.error()).find(path("f/sub")), std::string::npos) << test::english(s.error());
}

TEST_F(SafeReplace, ReplacingKeepsModeAndLeavesNoTemporaryFiles) {
    const std::string target = path("keep.txt");
    write(target, "old");
    // 0640 differs from the 0600 that a new settings file gets, so the check below passes only if
    // the mode is taken from the old file.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(safe_write_bytes(target, SafeWriteOptions::settings(), "new"));
    EXPECT_EQ(read(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The wider mask 07777 also catches a set-user, set-group or sticky bit that appeared by
    // mistake.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeReplace, NewSecretFileIsPrivate) {
    const std::string target = path("settings.txt");
    ASSERT_TRUE(safe_write_settings(target, "x\n"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SafeReplace, RefusalsLeaveTheTargetUntouched) {
    const std::string existing = path("exists.txt");
    write(existing, "old");
    Status s = safe_write_bytes(existing, SafeWriteOptions::capture(), "new");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(read(existing), "old");

    const std::string read_only = path("ro.txt");
    write(read_only, "old");
    // Renaming over a file needs write access to its folder, not to the file. The refusal
    // therefore has to come from looking at the mode of the target itself.
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    s = safe_write_bytes(read_only, SafeWriteOptions::settings(), "new");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(read(read_only), "old");

    fs::create_directory(dir_ / "folder");
    s = safe_write_bytes(path("folder"), SafeWriteOptions::settings(), "new");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrorKind::PermissionDenied);

    // The callback's own error must come back as it is, so that a caller can tell a cancelled
    // write from a failed one.
    s = safe_write(existing, SafeWriteOptions::settings(), [](int) -> Status { return cancelled_error(); });
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().is_cancelled());
    EXPECT_EQ(read(existing), "old");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeReplace, ALinkAtTheTargetIsRefusedLinkedFoldersAboveItAreNot) {
    fs::create_directory(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
    write(path("real/file.txt"), "old");
    fs::create_symlink(dir_ / "real/file.txt", dir_ / "file-link.txt");
    fs::create_symlink(dir_ / "real/file.txt", dir_ / "real/inner-link.txt");

    // The first target is a link directly in the folder, the second a link reached through a
    // linked folder. In both the last component is the link, and that is what counts.
    for (const std::string& target : {path("file-link.txt"), path("linked/inner-link.txt")}) {
        const Status s = safe_write_bytes(target, SafeWriteOptions::settings(), "new");
        ASSERT_FALSE(s) << target;
        EXPECT_EQ(s.error().kind, ErrorKind::InvalidInput) << target;
        EXPECT_EQ(test::english(s.error()), "Cannot write through a link or junction");
    }
    EXPECT_EQ(read(path("real/file.txt")), "old");

    // A linked home or settings folder is the user's own layout.
    ASSERT_TRUE(safe_write_bytes(path("linked/file.txt"), SafeWriteOptions::settings(), "new"));
    // The missing folder is created behind the link, so it turns up as real/missing.
    ASSERT_TRUE(safe_write_bytes(path("linked/missing/new.txt"), SafeWriteOptions::settings(), "made"));
    EXPECT_EQ(read(path("real/file.txt")), "new");
    EXPECT_EQ(read(path("real/missing/new.txt")), "made");
    EXPECT_TRUE(fs::is_symlink(dir_ / "file-link.txt"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeReplace, BareNameUsesTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    const Status s = safe_write_bytes("bare.txt", SafeWriteOptions::settings(), "x");
    const Status again = safe_write_bytes("bare.txt", SafeWriteOptions::settings(), "y");
    // The current folder belongs to the whole process. It is put back before the assertions,
    // because a failing ASSERT leaves the test at once and later tests would run in the wrong
    // folder. The second write covers replacing under a bare name, the first creating.
    fs::current_path(before);
    ASSERT_TRUE(s);
    ASSERT_TRUE(again);
    EXPECT_EQ(read(path("bare.txt")), "y");
    EXPECT_TRUE(leftovers().empty());
}

// A writer killed midway leaves an old file whole, and of a new file
// nothing at all: no part under its name, no temporary file to sweep.
TEST_F(SafeReplace, KilledWriterLeavesTheOldFileWholeAndNothingOfANewOne) {
    const std::string target = path("data.bin"), fresh = path("fresh.bin");
    write(target, "old content");
    for (const auto& [file, options] : {std::pair{target, SafeWriteOptions::settings()},
                                        std::pair{fresh, SafeWriteOptions::transfer(false)}}) {
        // The child dies through _exit, so no destructor or cleanup code runs in it, much as with
        // a kill. What is on disk afterwards is what the write had left at that moment.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            (void)safe_write(file, options, [](int fd) -> Status {
                (void)write_all(fd, "partial new con");
                ::_exit(9);  // dies in the middle of the write
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // 9 comes from inside the callback. A 0 would mean that safe_write returned in the child,
        // and the test would have shown nothing about a broken write.
        EXPECT_EQ(WEXITSTATUS(status), 9);
    }
    EXPECT_EQ(read(target), "old content");
    EXPECT_FALSE(fs::exists(fresh));
    for (const std::string& left : leftovers()) {
        // Only names that begin with ".fresh.bin" are ruled out. A temporary file from replacing
        // data.bin may remain, since an existing target is handled differently from a new one.
        EXPECT_NE(fs::path(left).filename().string().rfind(".fresh.bin", 0), 0u) << left;
    }
}

TEST_F(SafeReplace, ANameTakenWhileANewFileIsWrittenStaysAsItWas) {
    // What another puts at the target meanwhile, a link or a file, is never
    // written through nor replaced; the write fails and leaves nothing.
    write(path("elsewhere.txt"), "theirs");
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> takers = {
        {"link", [this](const std::string& t) { fs::create_symlink(dir_ / "elsewhere.txt", t); }},
        {"file", [this](const std::string& t) { write(t, "theirs"); }},
    };
    // take runs inside the callback, when the write has already begun but the finished file is not
    // yet in place. A check made only at the start would miss it.
    for (const auto& [kind, take] : takers) {
        const std::string target = path("taken by " + kind + " 🦊.bin");
        const Status s = safe_write(target, SafeWriteOptions::transfer(false), [&](int fd) {
            take(target);
            return write_all(fd, "ours");
        });
        ASSERT_FALSE(s) << kind;
        // In the "link" round the target must still be a link, in the "file" round still a plain
        // file.
        EXPECT_EQ(fs::is_symlink(target), kind == "link") << kind;
        EXPECT_EQ(read(target), "theirs") << kind;
    }
    // Had the write gone through the link, "ours" would be here.
    EXPECT_EQ(read(path("elsewhere.txt")), "theirs");
    EXPECT_TRUE(leftovers().empty());
}
