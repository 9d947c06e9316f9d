// Copies made for opening: their private folders, the zone mark rules, the
// refusal to run programs and scripts, and the clean-up.
#include "infra/download_copies.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "domain/language.hpp"
#include "infra/zone_mark.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_ops_temp.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// Runs each test in its own temporary tree, with XDG_CACHE_HOME and PATH pointing into it, so
// copies land under cache and a program looked up by name can only be one of two small scripts.
// These write down their arguments, and opened() reads them back.
class DownloadCopies : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        mkdirs("bin");
        // The shell's printf repeats its format for each argument: a call with "/t/a b.txt"
        // records the one line [/t/a b.txt], and a path split in two would show as two lines. The
        // script calls no outside command, since PATH holds nothing but this folder.
        write("bin/xdg-open", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"$OUT\"\n");
        write("bin/myedit", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"$OUT\"\n");
        chmod(path("bin/xdg-open").c_str(), 0755);
        chmod(path("bin/myedit").c_str(), 0755);
        setenv("PATH", path("bin").c_str(), 1);
        setenv("OUT", path("out").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("XDG_CACHE_HOME");
        unsetenv("OUT");
        TempTree::TearDown();
    }
    // A copy in a fresh download folder, marked or not.
    std::string copy_of(const std::string& name, const std::string& content, bool marked, mode_t mode = 0644) {
        auto target = xfer_download_temp_dir(download_base_folder(), name);
        EXPECT_TRUE(target);
        std::ofstream(*target, std::ios::binary) << content;
        chmod(target->c_str(), mode);
        if (marked) set_mark(*target, std::string(kZoneMarkContent));
        return *target;
    }
    // Flags of 0 create the attribute or replace it. A failure only clears xattr_ok_, so that a
    // test can skip itself on a file system without user attributes; the flag tells something only
    // after a first copy has been marked.
    void set_mark(const std::string& file, const std::string& value) {
        if (setxattr(file.c_str(), "user.Zone.Identifier", value.data(), value.size(), 0) != 0) xattr_ok_ = false;
    }
    // The opener is a separate process, so its record is polled for: 500 tries with 10 ms between
    // them, about 5 seconds. An empty result means that nothing was recorded in that time.
    std::string opened() {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(path("out"), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            // The shell creates the file at the redirection, before printf writes, so an empty
            // file counts as not ready. The record is deleted once read, or the next call would
            // return it again.
            if (!text.empty()) {
                unlink(path("out").c_str());
                return text;
            }
            usleep(10000);
        }
        return {};
    }
    bool xattr_ok_ = true;
    std::string saved_path_;
};

}  // namespace

TEST_F(DownloadCopies, EachOpenGetsANewPrivateFolderInTheCache) {
    EXPECT_EQ(download_base_folder(), path("cache") + "/varnwick");
    auto a = xfer_download_temp_dir(download_base_folder(), "report.pdf");
    auto b = xfer_download_temp_dir(download_base_folder(), "report.pdf");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    std::regex shape(path("cache") + "/varnwick/varnwick-open-[A-Za-z0-9]{6}/report\\.pdf");
    EXPECT_TRUE(std::regex_match(*a, shape)) << *a;
    struct stat st {};
    ASSERT_EQ(stat(platform::parent_of(*a).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_NE(stat(a->c_str(), &st), 0) << "the file itself is not made";
}

TEST_F(DownloadCopies, BadNamesAreRefusedBeforeAnyFolderIsMade) {
    // Device names are refused in either case and with an ending too: con.tar.gz fails because of
    // the part before its first dot.
    for (const char* name : {"AUX.txt", "aux", "", ".", "..", "a/b", "a\\b", "tab\tname", "ends.", "con.tar.gz"}) {
        auto r = xfer_download_temp_dir(download_base_folder(), name);
        EXPECT_FALSE(r) << name;
    }
    EXPECT_FALSE(exists("cache/varnwick"));
}

TEST_F(DownloadCopies, TheZoneMarkDecidesWhetherAServerCopyOpens) {
    std::string marked = copy_of("a.txt", "text", true);
    if (!xattr_ok_) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(open_downloaded_copy("ftp://host/pub/a.txt", marked, std::nullopt));
    EXPECT_EQ(opened(), "[" + marked + "]\n");

    std::string altered = copy_of("b.txt", "text", false);
    // This mark is present but its content differs from kZoneMarkContent; it is refused with the
    // same message as no mark at all.
    set_mark(altered, "[ZoneTransfer]\r\nZoneId=2\r\n");
    std::string unmarked = copy_of("c.txt", "text", false);
    for (const auto& copy : {altered, unmarked}) {
        auto refused = open_downloaded_copy("sftp://host/c.txt", copy, std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(test::english(refused.error()), "Cannot open a download without its Internet security zone");
    }
    EXPECT_EQ(test::russian(open_downloaded_copy("ftp://h/c.txt", unmarked, std::nullopt).error().message),
              "Невозможно подтвердить интернет-зону файла");

    // A portable device's file needs no mark.
    ASSERT_TRUE(open_downloaded_copy("mtp://Phone/DCIM/c.txt", unmarked, std::nullopt));
    // The same unmarked copy was refused above for an ftp source, so here the source path alone
    // decides.
    EXPECT_EQ(opened(), "[" + unmarked + "]\n");
}

TEST_F(DownloadCopies, AnArchiveMemberIsMarkedBeforeItOpens) {
    write("pack.zip", "PK");
    std::string copy = copy_of("inner.txt", "x", false);
    // The copy starts without a mark and the test sets none, so the mark found afterwards was set
    // during this call.
    ASSERT_TRUE(open_downloaded_copy(path("pack.zip") + "/dir/inner.txt", copy, std::nullopt));
    EXPECT_EQ(opened(), "[" + copy + "]\n");
    EXPECT_TRUE(zone_mark_present(copy));
}

TEST_F(DownloadCopies, OnlyRegularFilesOpen) {
    std::string dir = *xfer_download_temp_dir(download_base_folder(), "folder");
    mkdir(dir.c_str(), 0700);
    std::string fifo = *xfer_download_temp_dir(download_base_folder(), "pipe");
    // A blocking open of a FIFO for reading waits for a writer, and there is none here, so the
    // kind of file has to be known before its content is read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& copy : {dir, fifo}) {
        // An mtp source needs no zone mark, so the refusal comes from the kind of file and not
        // from the mark.
        auto r = open_downloaded_copy("mtp://Phone/x", copy, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(test::english(r.error()), "Downloaded item is not a regular file");
    }
    // A link is refused before anything is looked at through it.
    std::string link = *xfer_download_temp_dir(download_base_folder(), "link");
    ASSERT_EQ(symlink("/etc/hostname", link.c_str()), 0);
    EXPECT_FALSE(open_downloaded_copy("mtp://Phone/x", link, std::nullopt));
    EXPECT_FALSE(exists("out"));
}

TEST_F(DownloadCopies, ProgramsScriptsAndDesktopEntriesOpenAsText) {
    // The cases cover a script ending, a #! line without an ending, ELF content, a desktop entry,
    // an upper-case .EXE and plain text with only the execute bits set. The ELF literal is split
    // because E is a hex digit and would be read into the \x7f escape; its length of 6 is 1 + 3 +
    // 2 bytes.
    struct Case {
        std::string name;
        std::string content;
        mode_t mode;
    } cases[] = {
        {"install.sh", "echo hi\n", 0644},
        {"setup", "#!/bin/sh\necho hi\n", 0644},
        {"tool",
         std::string("\x7f"
                     "ELF\x02\x01",
                     6),
         0755},
        {"launcher.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", 0644},
        {"Game.EXE", "MZ\x90", 0644},
        {"notes", "plain text\n", 0755},
    };
    for (const auto& c : cases) {
        std::string copy = copy_of(c.name, c.content, true, c.mode);
        if (!xattr_ok_) GTEST_SKIP() << "no user extended attributes here";
        EXPECT_TRUE(download_would_run(copy)) << c.name;
        ASSERT_TRUE(open_downloaded_copy("ftp://h/" + c.name, copy, std::nullopt)) << c.name;
        EXPECT_EQ(opened(), "[" + copy + ".txt]\n") << c.name;
        struct stat st {};
        ASSERT_EQ(stat((copy + ".txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0u) << c.name;
        EXPECT_NE(stat(copy.c_str(), &st), 0) << c.name;
    }
    // With a chosen program the file keeps its name but not its execute bits.
    std::string script = copy_of("edit-me.sh", "echo\n", true, 0755);
    ASSERT_TRUE(open_downloaded_copy("ftp://h/edit-me.sh", script, std::string("myedit")));
    EXPECT_EQ(opened(), "[" + script + "]\n");
    struct stat st {};
    ASSERT_EQ(stat(script.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);

    std::string plain = copy_of("photo.jpg", "\xff\xd8\xff", true);
    EXPECT_FALSE(download_would_run(plain));
    ASSERT_TRUE(open_downloaded_copy("ftp://h/photo.jpg", plain, std::nullopt));
    EXPECT_EQ(opened(), "[" + plain + "]\n");
}

TEST_F(DownloadCopies, FailedCopiesAndOldFoldersAreRemoved) {
    std::string partial = copy_of("big.iso", "half", false);
    std::string folder = platform::parent_of(partial);
    ASSERT_TRUE(remove_download_copy(partial));
    struct stat st {};
    EXPECT_NE(stat(folder.c_str(), &st), 0);
    // A copy that never arrived: only the folder is left to remove.
    std::string never = *xfer_download_temp_dir(download_base_folder(), "never.bin");
    ASSERT_TRUE(remove_download_copy(never));
    EXPECT_NE(stat(platform::parent_of(never).c_str(), &st), 0);
    write("elsewhere.txt", "keep");
    EXPECT_FALSE(remove_download_copy(path("elsewhere.txt")));
    EXPECT_TRUE(exists("elsewhere.txt"));

    std::string old_copy = copy_of("old.txt", "x", false);
    std::string fresh_copy = copy_of("fresh.txt", "x", false);
    std::string old_folder = platform::parent_of(old_copy);
    // utimes takes the access and the modification time, here both 72 hours back against a limit
    // of 24. Both copies have to exist by now: writing a file into a folder renews the folder's
    // time, and making a new download folder would already sweep the aged one.
    timeval past[2] = {{time(nullptr) - 3 * 86400, 0}, {time(nullptr) - 3 * 86400, 0}};
    ASSERT_EQ(utimes(old_folder.c_str(), past), 0);
    write("cache/varnwick/unrelated", "keep");
    sweep_download_folders(download_base_folder(), std::chrono::hours(24));
    EXPECT_NE(stat(old_folder.c_str(), &st), 0);
    EXPECT_EQ(stat(fresh_copy.c_str(), &st), 0);
    EXPECT_TRUE(exists("cache/varnwick/unrelated"));

    // Making a new download folder clears out the old ones by itself.
    ASSERT_EQ(utimes(platform::parent_of(fresh_copy).c_str(), past), 0);
    ASSERT_TRUE(xfer_download_temp_dir(download_base_folder(), "next.txt"));
    EXPECT_NE(stat(fresh_copy.c_str(), &st), 0);
}
