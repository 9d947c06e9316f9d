/*
 * Runs real loads and saves in a temporary settings folder and checks the bytes, modes and backup
 * they leave on disk. A load picks the file, the backup or the legacy file and remembers whether
 * reading failed; a save takes the lock, merges connections saved by others, keeps the old file as
 * the backup and writes the new one. Forked child processes play a second instance, either saving
 * on their own or holding the lock.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "infra/settings_file.hpp"
#include "infra/settings_saver.hpp"
#include "platform/test_isolation.hpp"
#include "settings_env.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using varnwick::test::SettingsEnv;
namespace fs = std::filesystem;

namespace {

// Gives the digest as lower-case hex, high half of each byte first, so 0xa5 becomes a5. A missing
// file reads as empty and has the digest of empty text, so an equal digest alone does not show
// that a file exists.
std::string sha256_of(const std::string& path) {
    const std::string data = SettingsEnv::read(path);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

// Gives just the permission bits, and 0 for a path that cannot be examined, which none of the
// expected modes equals.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Runs `body` in a forked child process (a second instance of the program)
// and returns its exit status.
template <class F>
int in_other_process(F body) {
    const pid_t pid = ::fork();
    // The child must leave through _exit: returning would let a copy of the test run carry on,
    // with its destructors and exit handlers.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives 100, so a crash cannot pass for the 0 of a successful save.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Another instance holding the settings lock: a child process that takes
// it and keeps it until released (or until the holder goes away).
class OtherInstanceLock {
public:
    // Returns once the child has reported over the ready pipe, so a caller that sees held() knows
    // the lock is taken. If a pipe or the fork fails, held() stays false.
    explicit OtherInstanceLock(const std::string& lock_file) {
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Opened without O_CREAT, so the lock file must already exist: the tests save once
            // before they create this object. The child opens the file itself, because a flock
            // belongs to the open file and an inherited descriptor would share it.
            const int fd = ::open(lock_file.c_str(), O_RDWR);
            // The child reports y or n and then blocks reading the release pipe; the lock goes
            // when it exits.
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready_[1], &c, 1);
            (void)!::read(release_[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        held_ = pid_ > 0 && ::read(ready_[0], &c, 1) == 1 && c == 'y';
    }
    ~OtherInstanceLock() {
        // Must come before the descriptors are closed, since it writes to the release pipe.
        release();
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    }
    bool held() const { return held_; }
    void release() {
        // Makes a second call harmless: the destructor calls this again after a test has already
        // released the lock.
        if (pid_ <= 0) return;
        (void)!::write(release_[1], "x", 1);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

// The addresses differ, so the two are separate connections to the merge and not two versions of
// one.
const SavedConnection kX{"X", "sftp://me@x", "", std::nullopt, false};
const SavedConnection kY{"Y", "sftp://me@y", "", std::nullopt, false};

}  // namespace

// Follows the backup through three saves: the first has no older file to keep, the second changes
// nothing and so makes no backup, and the third turns the previous file into the backup.
TEST(SettingsSave, FirstSaveThenUnchangedThenChanged) {
    SettingsEnv env;
    Settings s = load_settings();
    EXPECT_FALSE(s.read_failed);
    EXPECT_EQ(test::english(save_settings(s)), std::nullopt);
    // Addresses and key paths are stored here, so the files are for the owner alone, and the
    // folder adds just the execute bit needed to enter it.
    EXPECT_EQ(mode_of(env.file()), 0600u);
    EXPECT_EQ(mode_of(env.lock()), 0600u);
    EXPECT_EQ(mode_of(env.folder().string()), 0700u);
    EXPECT_FALSE(fs::exists(env.backup()));
    const std::string first = SettingsEnv::read(env.file());
    EXPECT_EQ(first, serialize_settings(s));

    EXPECT_EQ(test::english(save_settings(s)), std::nullopt);
    EXPECT_FALSE(fs::exists(env.backup()));

    s.dual = false;
    EXPECT_EQ(test::english(save_settings(s)), std::nullopt);
    EXPECT_EQ(SettingsEnv::read(env.backup()), first);
    EXPECT_EQ(mode_of(env.backup()), 0600u);
    EXPECT_TRUE(fs::exists(env.lock()));

    // The next start reads what was saved.
    EXPECT_FALSE(load_settings().dual);
}

// No setting changes between load and save, yet the file is rewritten because its bytes differ
// from what the record serializes to. The backup keeps the old bytes, mark and CR LF included.
TEST(SettingsSave, MarkAndCrLfFileIsRewrittenOnce) {
    SettingsEnv env;
    const std::string old = "\xEF\xBB\xBFshow_hidden\t1\r\ndual\t0\r\n";
    SettingsEnv::write(env.file(), old);
    Settings s = load_settings();
    EXPECT_TRUE(s.show_hidden);
    EXPECT_FALSE(s.dual);
    EXPECT_EQ(test::english(save_settings(s)), std::nullopt);
    EXPECT_EQ(SettingsEnv::read(env.backup()), old);
    const std::string now = SettingsEnv::read(env.file());
    EXPECT_EQ(now.find('\r'), std::string::npos);
    EXPECT_EQ(now.rfind("show_hidden\t1\n", 0), 0u);
}

TEST(SettingsSave, FallbacksAtStartUp) {
    struct Case {
        const char* what;
        std::optional<std::string> file, backup, legacy;
        bool file_is_folder;
        bool read_failed;
        bool dual;  // which source won: the defaults have dual on
        const char* failed_file = "";  // "file", "backup" or "legacy": the one the save names
        const char* why = "";
    };
    // The defaults have dual on, so dual off in the loaded record shows that a stored source was
    // used.
    const std::string dual_off = "dual\t0\n";
    const std::string legacy = "dual\t0\nconnection\tL\tsftp://u@l\t\t1\n";
    // Grows by whole valid lines until it passes the limit, so its size is the only reason to
    // refuse it.
    std::string too_large;
    while (too_large.size() <= kSettingsFileLimit) too_large += "dual\t1\n";
    // A blank or cut-short file gives way to the backup without counting as a failure, while an
    // unrecognised, oversized or unreadable one also gives way but sets read_failed, which blocks
    // later saves. Once a settings file exists the legacy file is not imported, even if the file
    // is blank: that row ends with dual on. The cut file without a backup still supplies its
    // complete first line.
    const Case cases[] = {
        // Cut short by a crash or a full disk: the whole backup is what it was.
        {"file cut short, backup", "dual\t1\nshow_hid", dual_off, {}, false, false, false},
        {"file cut short, no backup", "dual\t0\nshow_hid", {}, {}, false, false, false},
        {"file too large, backup",
         too_large,
         dual_off,
         {},
         false,
         true,
         false,
         "file",
         "The settings file is too large (more than 16 MiB)"},
        {"nothing", {}, {}, {}, false, false, true},
        {"file", dual_off, {}, {}, false, false, false},
        {"blank file, backup", "  \n\t\n", dual_off, legacy, false, false, false},
        {"blank file, no backup, no legacy import", "\n", {}, legacy, false, false, true},
        {"unrecognised file, backup",
         "junk\n",
         dual_off,
         {},
         false,
         true,
         false,
         "file",
         "Unrecognized settings file format"},
        {"unrecognised file, no backup",
         "junk\n",
         {},
         legacy,
         false,
         true,
         true,
         "file",
         "Unrecognized settings file format"},
        {"unreadable file", {}, {}, {}, true, true, true, "file", "This is a folder"},
        {"unreadable file, backup", {}, dual_off, {}, true, true, false, "file", "This is a folder"},
        {"backup alone", {}, dual_off, legacy, false, false, false},
        {"unrecognised backup", {}, "junk", {}, false, true, true, "backup", "Unrecognized settings file format"},
        {"legacy", {}, {}, legacy, false, false, false},
        {"unrecognised legacy", {}, {}, "junk", false, true, true, "legacy", "Unrecognized settings file format"},
    };
    for (const auto& c : cases) {
        SettingsEnv env;
        if (c.file) SettingsEnv::write(env.file(), *c.file);
        if (c.file_is_folder) fs::create_directories(env.file());
        if (c.backup) SettingsEnv::write(env.backup(), *c.backup);
        if (c.legacy) SettingsEnv::write(env.config() / "Quillmere/settings.txt", *c.legacy);
        const std::string before = c.file ? sha256_of(env.file()) : "";

        Settings s = load_settings();
        EXPECT_EQ(s.read_failed, c.read_failed) << c.what;
        EXPECT_EQ(s.dual, c.dual) << c.what;
        // The merge at the next save measures local edits against this baseline, so after a load
        // it must equal the list itself, whatever the source.
        EXPECT_EQ(s.connection_baseline, s.connections) << c.what;
        if (std::string(c.what) == "legacy") {
            ASSERT_EQ(s.connections.size(), 1u);
            // The legacy line has its remember flag set to 1, but the import turns it off.
            EXPECT_FALSE(s.connections[0].remember_password);
            EXPECT_FALSE(fs::exists(env.config() / "Quillmere/settings.bak"));
        }
        if (c.read_failed) {
            // A file that could not be read is never overwritten; the save
            // says which file it was and why.
            s.show_hidden = !s.show_hidden;
            // The name in the table picks the path that the message must contain; for a failed
            // backup or legacy file that is not the settings file itself.
            const std::string failed = std::string(c.failed_file) == "file"     ? env.file()
                                       : std::string(c.failed_file) == "backup" ? env.backup()
                                                                                : (env.config() / "Quillmere/settings.txt").string();
            EXPECT_EQ(test::english(save_settings(s)),
                      "The settings could not be read at startup. Check the file and restart Varnwick. " + failed +
                          ": " + c.why)
                << c.what;
            if (c.file) {
                EXPECT_EQ(sha256_of(env.file()), before) << c.what;
            }
        }
    }
}

// A file cut short by a crash, or holding a NUL byte (blocks of zeros a crash
// of the machine leaves), is not whole: the whole backup is read instead and
// stays the backup; what the save writes over is kept beside it.
TEST(SettingsSave, AFileCutShortNeverReplacesTheWholeBackup) {
    for (const bool nul : {false, true}) {
        SettingsEnv env;
        Settings s = load_settings();
        // Two saves are needed: the first puts the connections into the file, and the second, with
        // one more change, moves that whole file into the backup.
        s.connections = {kX, kY};
        ASSERT_EQ(test::english(save_settings(s)), std::nullopt);
        s.show_hidden = true;
        ASSERT_EQ(test::english(save_settings(s)), std::nullopt);  // the backup now holds a whole file
        const std::string backup = sha256_of(env.backup());
        // Makes sure that cutting at 300 bytes really removes something.
        ASSERT_TRUE(fs::file_size(env.file()) > 300);
        if (nul) {
            std::string text = SettingsEnv::read(env.file());
            text.insert(100, 4096, '\0');
            SettingsEnv::write(env.file(), text);
        } else {
            fs::resize_file(env.file(), 300);  // a crash while another program wrote it
        }
        const std::string damaged = SettingsEnv::read(env.file());

        Settings started = load_settings();
        EXPECT_FALSE(started.read_failed) << nul;
        // The connections are back because the backup was read in place of the damaged file.
        EXPECT_EQ(started.connections, (std::vector<SavedConnection>{kX, kY})) << nul;
        started.dual = !started.dual;  // the session save right after the start
        ASSERT_EQ(test::english(save_settings(started)), std::nullopt);
        // A save normally copies the old file over the backup. Here that would replace the one
        // whole copy with the damaged file, so the backup must stay byte for byte and the damaged
        // text goes to a file of its own.
        EXPECT_EQ(sha256_of(env.backup()), backup) << nul;
        EXPECT_EQ(SettingsEnv::read(env.folder() / "settings.damaged.bak"), damaged) << nul;
        // This save finds a whole file again, and the connections must survive it as well.
        started.dual = !started.dual;
        ASSERT_EQ(test::english(save_settings(started)), std::nullopt);
        EXPECT_EQ(load_settings().connections, (std::vector<SavedConnection>{kX, kY})) << nul;
    }
}

TEST(SettingsSave, ASettingsFolderReachedThroughLinksIsSaved) {
    SettingsEnv env;
    // ~/.config kept in a dotfiles folder, under a home that is itself a link.
    fs::create_directories(env.home() / "dotfiles/config");
    // With both links, linked-home/linked-config leads to home/dotfiles/config, so a save through
    // the linked path must end up in that real folder.
    fs::create_directory_symlink(env.home(), env.home().parent_path() / "linked-home");
    fs::create_directory_symlink(env.home() / "dotfiles/config", env.home() / "linked-config");
    ::setenv("XDG_CONFIG_HOME", (env.home().parent_path() / "linked-home/linked-config").c_str(), 1);
    Settings s = load_settings();
    s.show_hidden = true;
    EXPECT_EQ(test::english(save_settings(s)), std::nullopt);
    EXPECT_TRUE(load_settings().show_hidden);
    EXPECT_TRUE(fs::exists(env.home() / "dotfiles/config/Varnwick/settings.txt"));
}

TEST(SettingsSave, WhatWaitingCannotMendFailsAtOnce) {
    // Mode bits do not hold back the root user, so the refusals below can be seen only by an
    // ordinary user.
    VARNWICK_RUN_UNPRIVILEGED();
    SettingsEnv env;
    Settings s = load_settings();
    ASSERT_EQ(test::english(save_settings(s)), std::nullopt);
    const std::string before = sha256_of(env.file());
    struct Case {
        const char* what;
        const char* file_mode;
        const char* folder_mode;
    };
    const Case cases[] = {{"read-only file", "0400", "0700"}, {"read-only folder", "0600", "0500"}};
    // The folder is opened up again however the test ends, so that it can be removed.
    struct Reopen {
        std::string folder;
        ~Reopen() { ::chmod(folder.c_str(), 0700); }
    } reopen{env.folder().string()};
    for (const Case& c : cases) {
        // Row one closes just the file and row two just the folder, so each refusal has a single
        // cause. The && makes a zero status mean that both modes were set.
        ASSERT_EQ(std::system(("chmod " + std::string(c.file_mode) + " '" + env.file() + "' && chmod " + c.folder_mode +
                               " '" + env.folder().string() + "'")
                                  .c_str()),
                  0);
        s.editor = c.what;  // a change that must be written
        const auto start = std::chrono::steady_clock::now();
        const Status st = write_settings_file(s, env.file());
        // Waiting is for a lock another instance holds; 30 tries would take 3 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
        // Stops here on an unexpected success, because the next line reads the error, which exists
        // only after a failure.
        ASSERT_FALSE(st) << c.what;
        EXPECT_EQ(st.error().kind, ErrorKind::PermissionDenied) << c.what;
        EXPECT_EQ(sha256_of(env.file()), before) << c.what;
        ::chmod(env.folder().c_str(), 0700);
    }
}

// Both saves are handed over while another process has the lock, and this same thread releases it
// afterwards. A save that waited in the caller would hold up that release and could not succeed.
TEST(SettingsSave, TheSaverNeverMakesTheCallerWait) {
    SettingsEnv env;
    Settings s = load_settings();
    ASSERT_EQ(test::english(save_settings(s)), std::nullopt);
    OtherInstanceLock other(env.lock());
    ASSERT_TRUE(other.held());
    int repaints = 0;
    RepaintNotifier repaint;
    repaint.attach([&] { ++repaints; });
    {
        // The inner block destroys the saver before the notifier and the counter, which its
        // repaint calls use.
        SettingsSaver saver(repaint);
        s.show_hidden = true;
        saver.save(s);  // returns while the save waits for the lock
        s.dual = false;
        saver.save(s);  // folded into the one waiting
        other.release();
        saver.wait_idle();
        EXPECT_EQ(saver.take_result(s), std::nullopt);
        // The file shows both changes, so folding the second save into the waiting one lost
        // nothing.
        const Settings on_disk = load_settings();
        EXPECT_TRUE(on_disk.show_hidden);
        EXPECT_FALSE(on_disk.dual);

        // A failure comes back once, as the text the notification shows.
        ::chmod(env.file().c_str(), 0400);
        s.show_hidden = false;
        saver.save(s);
        saver.wait_idle();
        EXPECT_NE(saver.take_result(s), std::nullopt);
        // Taking the result clears it, so the same failure is not shown twice.
        EXPECT_EQ(saver.take_result(s), std::nullopt);
    }
    EXPECT_GT(repaints, 0);
}

// The file appears after a load that found nothing wrong, so read_failed is not set. The refusal
// comes from the save reading the file again before it writes, and the unknown content stays in
// place.
TEST(SettingsSave, SaveRefusesAFileThatBecameUnreadable) {
    SettingsEnv env;
    Settings s = load_settings();
    SettingsEnv::write(env.file(), "junk only\n");
    s.dual = false;
    EXPECT_EQ(test::english(save_settings(s)), "Unrecognized settings file format");
    EXPECT_EQ(SettingsEnv::read(env.file()), "junk only\n");
}

TEST(SettingsSave, ReadOnlyFileGivesPermissionDenied) {
    SettingsEnv env;
    Settings s = load_settings();
    ASSERT_EQ(test::english(save_settings(s)), std::nullopt);
    const std::string before = SettingsEnv::read(env.file());
    // The folder stays writable, so the system would still allow the file to be replaced by a
    // rename; the save has to respect the mode of the file itself.
    ASSERT_EQ(::chmod(env.file().c_str(), 0400), 0);
    s.show_hidden = true;
    const Status st = write_settings_file(s, env.file());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(SettingsEnv::read(env.file()), before);
}

// Two instances save in turn, and the three-way merge must carry over the other's additions and
// deletions without losing local edits.
TEST(SettingsSave, SecondProcessAddsAndDeletesConnections) {
    SettingsEnv env;
    Settings first = load_settings();
    first.connections = {kY};
    ASSERT_EQ(test::english(save_settings(first)), std::nullopt);

    Settings a = load_settings();  // this instance, started before the other one saved
    ASSERT_EQ(a.connections, std::vector<SavedConnection>{kY});

    // The other instance adds X and deletes Y.
    ASSERT_EQ(in_other_process([] {
                  // The child inherits the environment, so it loads and saves in the same
                  // temporary folder. It exits with 0 when the save returned no message.
                  Settings b = load_settings();
                  b.connections = {kX};
                  return test::english(save_settings(b)) ? 1 : 0;
              }),
              0);

    a.show_hidden = true;
    // This instance has Y in both its baseline and its list, and the file has X alone. Y was not
    // touched here, so its deletion is accepted, and X is new, so the result is X.
    ASSERT_EQ(test::english(save_settings(a)), std::nullopt);
    EXPECT_EQ(a.connections, std::vector<SavedConnection>{kX});
    // The save also updates the record in memory and its baseline; with the old baseline the next
    // merge would mistake X for a local addition.
    EXPECT_EQ(a.connection_baseline, a.connections);
    const Settings on_disk = load_settings();
    EXPECT_EQ(on_disk.connections, std::vector<SavedConnection>{kX});
    EXPECT_TRUE(on_disk.show_hidden);

    // Had this instance edited the connection the other one deleted, its
    // version would be written back.
    SavedConnection x_edited = kX;
    x_edited.name = "X edited";
    a.connections = {x_edited};
    ASSERT_EQ(in_other_process([] {
                  Settings b = load_settings();
                  b.connections.clear();
                  return test::english(save_settings(b)) ? 1 : 0;
              }),
              0);
    // The baseline has X, this instance has the edited X and the file has none. The edit counts as
    // a local change, so it beats the deletion.
    ASSERT_EQ(test::english(save_settings(a)), std::nullopt);
    EXPECT_EQ(load_settings().connections, std::vector<SavedConnection>{x_edited});
}

// While the lock stays taken, a save gives up after its tries with WouldBlock and leaves the file
// as it was, without making a backup. The caller keeps its record and can simply save again.
TEST(SettingsSave, GivesUpWhileAnotherProcessHoldsTheLock) {
    SettingsEnv env;
    Settings s = load_settings();
    ASSERT_EQ(test::english(save_settings(s)), std::nullopt);
    const std::string before = sha256_of(env.file());

    OtherInstanceLock other(env.lock());
    ASSERT_TRUE(other.held());
    s.show_hidden = true;
    const Status st = write_settings_file(s, env.file());
    other.release();

    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, ErrorKind::WouldBlock);
    EXPECT_TRUE(s.show_hidden);  // the record keeps the unsaved change
    EXPECT_EQ(sha256_of(env.file()), before);
    EXPECT_FALSE(fs::exists(env.backup()));
    // With the lock free again the save goes through.
    EXPECT_EQ(test::english(save_settings(s)), std::nullopt);
}
