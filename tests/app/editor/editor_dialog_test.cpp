/*
 * Exercises the text editor's opening, saving and subtitle without drawing a window. The tests
 * write real bytes into a scratch folder, a small mounted file system, an archive or an FTP
 * server's folder, pass the path to editor_open_file, and look at which alternative came back, an
 * EditorDialog or an EditorRefusal. Saves go through editor_write, and their effect is read back
 * from disk independently of the editor. Several tests also count directory entries, so a leftover
 * temporary file fails them whatever its name.
 */
#include "app/editor/editor_dialog.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/language.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/connect_error.hpp"
#include "support/message_words.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// A test that mounts something must set both mount_point and mounted, because TearDown unmounts
// only on that flag.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
    }
    void TearDown() override {
        // Runs before scratch_ is destroyed, so the mount no longer sits inside the folder by
        // then. MNT_DETACH detaches it even if something still holds a file open there.
        if (mounted) ::umount2(mount_point.c_str(), MNT_DETACH);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test::TempFolder scratch_{"editor"};
    std::string dir;
    std::string mount_point;
    bool mounted = false;
};

TEST_F(EditorTest, OpenRefusesWhatItCannotEditAndKeepsWhatItCan) {
    // The NUL lands at offset 8192, just after the first 8192 bytes, and the file opens. In
    // binary.bin below it is at offset 8191, the last of those bytes, and the file is refused.
    std::string nul_late(8192, 'a');
    nul_late += '\0';
    struct Case {
        std::string name;
        std::string bytes;
        std::string refusal_title;  // empty: opens
        bool read_only = false;
    };
    // The size limit is inclusive: exactly kEditorLimit bytes open, one more is refused. The lone
    // 0xE9 in latin1.txt is not valid UTF-8.
    const Case cases[] = {
        {"empty.txt", "", ""},
        {"bom.txt", "\xEF\xBB\xBFhello", ""},
        {"limit.txt", std::string(kEditorLimit, 'x'), ""},
        {"over.txt", std::string(kEditorLimit + 1, 'x'), "File is too large"},
        {"binary.bin", std::string(8191, 'a') + '\0', "Binary file"},
        {"latin1.txt", "caf\xE9", "Unsupported encoding"},
        // Through the text bridge the editor keeps NUL and emoji as they are.
        {"late-nul.txt", nul_late, ""},
        {"emoji.txt", "smile \xF0\x9F\x98\x80", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = editor_open_file(write(c.name, c.bytes));
        if (c.refusal_title.empty()) {
            auto* editor = std::get_if<EditorDialog>(&opened);
            ASSERT_NE(editor, nullptr);
            // Compared with the raw bytes, so a byte order mark must stay in the text. saved_text
            // starts out equal, which means a freshly opened file has no unsaved change.
            EXPECT_EQ(editor->text, c.bytes);
            EXPECT_EQ(editor->saved_text, c.bytes);
            EXPECT_EQ(editor->read_only_reason.has_value(), c.read_only);
        } else {
            auto* refusal = std::get_if<EditorRefusal>(&opened);
            ASSERT_NE(refusal, nullptr);
            EXPECT_EQ(refusal->title, c.refusal_title);
        }
    }
    auto missing = editor_open_file(dir + "/missing.txt");
    ASSERT_TRUE(std::holds_alternative<EditorRefusal>(missing));
    EXPECT_EQ(std::get<EditorRefusal>(missing).title, "Failed to open the file");
}

TEST_F(EditorTest, SaveReplacesTheFileAndKeepsItsMode) {
    const std::string path = write("notes.txt", "old text\n");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement that
    // lost the old mode would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(editor_write(path, "new text\n").ok());
    EXPECT_EQ(read(path), "new text\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(EditorTest, SaveOnAFullFileSystemFailsAndLeavesTheOldContent) {
    mount_point = dir + "/small";
    fs::create_directories(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // Set only after the mount succeeded, so a skipped test leaves TearDown nothing to unmount.
    mounted = true;
    const std::string path = mount_point + "/notes.txt";
    const std::string old_text(20'000, 'o');
    std::ofstream(path, std::ios::binary) << old_text;
    // Fill what is left.
    {
        // Tries to write 256 KiB into a 64 KiB file system and stops once the stream fails.
        // Without it the save could succeed: with 4 KiB pages the old text takes 20 KiB, and the
        // 40 KiB for the new one would fit in the remaining 44. The block closes the stream before
        // the save.
        std::ofstream filler(mount_point + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler; ++i) filler << block;
    }
    Status saved = editor_write(path, std::string(40'000, 'n'));
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(read(path), old_text);
    EXPECT_FALSE(fs::exists(mount_point + "/notes.txt.tmp"));
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(mount_point)) ++count;
    EXPECT_EQ(count, 2u);  // the file and the filler, no temporary left
}

// Files inside containers: members of archives that can be written open for
// editing; their save is the archive rewrite in the background, so the plain
// write refuses them with a clear text and the archive stays byte-identical.
// RAR archives, disk images and their files are refused when opened.
TEST_F(EditorTest, ContainerMembersOpenOrAreRefusedAndAreNeverWrittenBehindTheUsersBack) {
    for (const char* tool : {"zip", "cc1541"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    write("notes.txt", "inside\n");
    write("payload.bin", "abc");
    // The disk image is built first and then added to the zip, so pack.zip holds both a plain text
    // member and a nested image.
    ASSERT_EQ(std::system(("cd '" + dir + "' && zip -q pack.zip notes.txt && cc1541 -n disk -f prog -w payload.bin " +
                           "disk.d64 >/dev/null && zip -q pack.zip disk.d64")
                              .c_str()),
              0);
    const std::string zip = dir + "/pack.zip";
    const std::string before = read(zip);

    auto opened = editor_open_file(zip + "/notes.txt");
    // The refusal's text is evaluated only when the assertion fails; std::get would throw on an
    // opened dialog.
    ASSERT_TRUE(std::holds_alternative<EditorDialog>(opened)) << std::get<EditorRefusal>(opened).text;
    auto& editor = std::get<EditorDialog>(opened);
    EXPECT_TRUE(editor.in_archive);
    EXPECT_EQ(editor.text, "inside\n");
    EXPECT_FALSE(editor.read_only_reason);
    Status saved = editor_write(editor.path, "changed\n");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(test::english(saved.error()), "Saving into archives and disk images is not available yet");
    EXPECT_EQ(read(zip), before);

    // A file in an image on disk, a file in an image inside the zip, and that image itself as a
    // member.
    for (const std::string& path : {dir + "/disk.d64/prog", zip + "/disk.d64/prog", zip + "/disk.d64"}) {
        SCOPED_TRACE(path);
        auto refused = editor_open_file(path);
        ASSERT_TRUE(std::holds_alternative<EditorRefusal>(refused));
        EXPECT_EQ(std::get<EditorRefusal>(refused).title, "Failed to open the file");
    }
    EXPECT_EQ(std::get<EditorRefusal>(editor_open_file(dir + "/disk.d64/prog")).text,
              "Files inside RAR archives and disk images cannot be edited");
    EXPECT_EQ(read(zip), before);
}

// A file on a real FTP server is read, edited and saved back over the old
// one; the upload goes through a temporary name that does not stay behind.
TEST_F(EditorTest, SubtitleShowsTheLocationAsTheProgramShowsIt) {
    struct Case {
        std::string path;
        bool modified;
        std::string subtitle;
    } cases[] = {
        {"/home/me/notes.txt", false, "/home/me/notes.txt"},
        {"/home/me/Заметки 🌳.txt", false, "/home/me/Заметки 🌳.txt"},
        // A file inside a disk image on a server: the server's address of it.
        {"d64+ftp://me@c64.local/disks/a.d64/README", false, "ftp://me@c64.local/disks/a.d64/README"},
        {"d64+ftp://me@c64.local/disks/a.d64/README", true, "Modified — Ctrl+S to save"},
    };
    // Only the path is set and nothing is opened, so the server in these addresses need not exist.
    for (const auto& c : cases) {
        EditorDialog editor;
        editor.path = c.path;
        EXPECT_EQ(editor_subtitle(editor, c.modified), c.subtitle) << c.path;
    }
}

TEST_F(EditorTest, ServerFileSavesOverTheOldOneThroughATemporaryUpload) {
    testing::Vsftpd server(dir);
    const std::string local = server.root() + "/notes.txt";
    // Written straight into the server's folder: 5000 letters and a newline, the 5001 bytes
    // expected after opening by URL.
    std::ofstream(local, std::ios::binary) << std::string(5000, 'o') << "\n";
    auto start = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
    const std::string url = *start + "/notes.txt";

    auto opened = editor_open_file(url);
    ASSERT_TRUE(std::holds_alternative<EditorDialog>(opened)) << std::get<EditorRefusal>(opened).text;
    auto& editor = std::get<EditorDialog>(opened);
    EXPECT_FALSE(editor.in_archive);
    EXPECT_EQ(editor.text.size(), 5001u);

    // Ten bytes replace 5001, so an upload that overwrote without truncating would leave a tail of
    // old letters.
    ASSERT_TRUE(editor_write(url, "short now\n").ok());
    EXPECT_EQ(read(local), "short now\n");
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(server.root())) ++count;
    EXPECT_EQ(count, 1u) << "no temporary upload left beside the file";
}
}  // namespace
}  // namespace varnwick
