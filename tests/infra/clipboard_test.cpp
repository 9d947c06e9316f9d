// File lists and pictures on the clipboard: the text forms, and a round trip
// with another program (xclip) on a private X server.
#include "infra/clipboard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "clipboard_x11_display.hpp"
#include "domain/language.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

// Xlib last: its macros (None, Status) clash with names above.
#include <X11/Xlib.h>
#undef None
#undef Status

using namespace varnwick;

// Percent escapes work on single bytes, so a path need not be UTF-8: Д is the two bytes D0 94 and
// becomes %D0%94, and the bare bytes FF FE become %FF%FE. The percent sign has to be escaped
// itself, as %25, or decoding a name such as "100%" would be ambiguous. Slashes stay as they are
// because they separate the path's parts.
TEST(ClipboardText, FileUrisRoundTripAnyBytes) {
    struct Case {
        std::string path;
        std::string uri;
    } cases[] = {
        {"/home/u/a.txt", "file:///home/u/a.txt"},
        {"/tmp/a b", "file:///tmp/a%20b"},
        {"/tmp/100%", "file:///tmp/100%25"},
        {"/tmp/Документ.txt", "file:///tmp/%D0%94%D0%BE%D0%BA%D1%83%D0%BC%D0%B5%D0%BD%D1%82.txt"},
        {std::string("/tmp/raw\xff\xfe"), "file:///tmp/raw%FF%FE"},
        {"/tmp/#hash?q=1", "file:///tmp/%23hash%3Fq%3D1"},
        {"/tmp/back\\slash\nline", "file:///tmp/back%5Cslash%0Aline"},
    };
    // Each row is checked in both directions, so an escape that only the encoder or only the
    // decoder knows shows up here.
    for (const auto& c : cases) {
        EXPECT_EQ(file_uri_of(c.path), c.uri);
        EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
    }
}

TEST(ClipboardText, ForeignUriFormsAreReadOrLeftOut) {
    // The zeroed buffer keeps its last byte out of gethostname's reach, so the name ends in a NUL
    // even when it is cut to 255 characters.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // A path of nullopt means that the URI is refused. An authority of localhost or of this
    // machine's own name counts as local, and the scheme is matched whatever its case. Refused are
    // a cut or non-hex escape, %00 (a path cannot hold a NUL), another host, another scheme and a
    // path without a leading slash.
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    } cases[] = {
        {"file://localhost/etc/hosts", "/etc/hosts"},
        {std::string("file://") + host + "/etc/x", "/etc/x"},
        {"FILE:///a", "/a"},
        {"file:/single/slash", "/single/slash"},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///nul%00byte", std::nullopt},
        {"file://otherhost.example/a", std::nullopt},
        {"http://example.com/a", std::nullopt},
        {"file:relative", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
}

TEST(ClipboardText, ListsEncodeAndDecode) {
    std::vector<std::string> paths{"/a b/c", "/Папка/файл", std::string("/x\x80y")};
    std::string uri_list = encode_uri_list(paths);
    // The first URI takes 15 characters and the CRLF two more, so 19 characters reach just into
    // the second entry and show that it starts right after the line end.
    EXPECT_EQ(uri_list.substr(0, 19), "file:///a%20b/c\r\nfi");
    EXPECT_EQ(decode_uri_list(uri_list), paths);
    // Comments, blank lines, other schemes and LF-only lines.
    EXPECT_EQ(decode_uri_list("# comment\n\nhttp://x/y\nfile:///one\nfile:///two"),
              (std::vector<std::string>{"/one", "/two"}));

    // The same paths must come back for both verbs; only the first line of the text, "cut" or
    // "copy", carries the flag.
    for (bool cut : {false, true}) {
        std::string gnome = encode_gnome_copied_files({paths, cut});
        EXPECT_TRUE(gnome.starts_with(cut ? "cut\nfile:///" : "copy\nfile:///"));
        auto back = decode_gnome_copied_files(gnome);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->paths, paths);
        EXPECT_EQ(back->cut, cut);
    }
    auto trailing = decode_gnome_copied_files(std::string("cut\r\nfile:///a\n\0", 18));
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->paths, std::vector<std::string>{"/a"});
    // An unknown first word is refused as a whole instead of being read as a copy, and so is an
    // empty text.
    EXPECT_FALSE(decode_gnome_copied_files("move\nfile:///a"));
    EXPECT_FALSE(decode_gnome_copied_files(""));
}

// Each test gets its own X server, one clipboard client connected to it and a scratch folder for
// the files that xclip reads and writes. xclip_in makes xclip the clipboard's owner, and xclip_out
// lets it read what the clipboard offers.
class ClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace();
        // An empty display name is how the server reports that it did not start. The skip leaves
        // SetUp at once, with clip_ still null, which the reset in TearDown accepts.
        if (server_->display().empty()) GTEST_SKIP() << "no X server (Xvfb) can be started";
        auto opened = platform::X11Clipboard::open(server_->display());
        ASSERT_TRUE(opened) << test::english(opened.error());
        clip_ = std::move(*opened);
        dir_ = scratch_.path();
    }
    void TearDown() override {
        // The clipboard's connection has to go first, while the server it talks to is still
        // running.
        clip_.reset();
        server_.reset();
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    std::string xclip_out(const std::string& target) {
        // Runs in the foreground, so the output is complete when it is read back; run() truncates
        // the file, so nothing from an earlier call is left in it.
        EXPECT_EQ(server_->run({"xclip", "-o", "-selection", "clipboard", "-t", target}, file("out")), 0);
        return read_file(file("out"));
    }
    // Another program takes the clipboard with these bytes.
    void xclip_in(const std::string& target, const std::string& bytes) {
        // The previous xclip has to end first: if it offered the same target, the wait below would
        // take its offer for the new one's.
        server_->stop_helpers();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before xclip opens it.
        std::ofstream(file("in"), std::ios::binary) << bytes;
        // With -quiet xclip stays in the foreground, so the process that run() records is the
        // owner itself and stop_helpers can end it.
        ASSERT_EQ(server_->run({"xclip", "-quiet", "-i", "-selection", "clipboard", "-t", target}, file("xclip.log"),
                               file("in"), true),
                  0);
        // xclip owns the clipboard once it is offering the target.
        for (int i = 0; i < 300; ++i) {
            // A failed query counts as "not yet" and is tried again; the sleeps alone add up to
            // about three seconds before the test fails.
            auto offered = clip_->targets();
            if (offered && std::find(offered->begin(), offered->end(), target) != offered->end()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "xclip did not take the clipboard";
    }

    // Optional, so that the server starts in SetUp, where the test can still be skipped, and ends
    // in TearDown at a chosen moment.
    std::optional<PrivateXServer> server_;
    std::unique_ptr<platform::X11Clipboard> clip_;
    test::TempFolder scratch_{"clip"};
    std::string dir_;
};

TEST_F(ClipboardX11, OurFileListReachesAnotherProgram) {
    std::vector<std::string> paths{"/tmp/a b.txt", "/tmp/Папка"};
    ASSERT_TRUE(clipboard_put_files(*clip_, paths, false));
    EXPECT_TRUE(clip_->owns());
    // Every entry ends in CRLF, the last one too.
    EXPECT_EQ(xclip_out("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0\r\n");
    EXPECT_TRUE(xclip_out("x-special/gnome-copied-files").starts_with("copy\n"));
    // TARGETS is the standard X11 request by which an owner lists the formats it offers.
    std::string offered = xclip_out("TARGETS");
    EXPECT_NE(offered.find("text/uri-list"), std::string::npos) << offered;

    // Names beyond the 16-bit range and bytes that are no UTF-8 at all.
    paths.push_back("/tmp/\U0001F600 smile");
    paths.push_back(std::string("/tmp/raw\xff\x01%"));
    ASSERT_TRUE(clipboard_put_files(*clip_, paths, true));
    EXPECT_TRUE(xclip_out("x-special/gnome-copied-files").starts_with("cut\n"));
    // Read back through our own reader, cut flag included.
    auto back = clipboard_get_files(*clip_);
    ASSERT_TRUE(back) << test::english(back.error());
    EXPECT_EQ(back->paths, paths);
    EXPECT_TRUE(back->cut);
}

TEST_F(ClipboardX11, FilesOfAnotherFileManagerPasteAsCopyOrMove) {
    xclip_in("x-special/gnome-copied-files", "copy\nfile:///srv/one\nfile:///srv/t%C3%A9st");
    EXPECT_FALSE(clip_->owns());
    auto copy = clipboard_get_files(*clip_);
    ASSERT_TRUE(copy) << test::english(copy.error());
    EXPECT_EQ(copy->paths, (std::vector<std::string>{"/srv/one", "/srv/tést"}));
    EXPECT_FALSE(copy->cut);

    // This offer replaces the first one under the same target, now with a line end after the last
    // path.
    xclip_in("x-special/gnome-copied-files", "cut\nfile:///srv/moved\n");
    auto cut = clipboard_get_files(*clip_);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->cut);

    // A plain URI list has no word for cut or copy, so its files are taken as a copy; the line
    // starting with # is dropped.
    xclip_in("text/uri-list", "# from a browser\r\nfile:///srv/plain\r\n");
    auto plain = clipboard_get_files(*clip_);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->paths, std::vector<std::string>{"/srv/plain"});
    EXPECT_FALSE(plain->cut);
}

TEST_F(ClipboardX11, TextAloneHoldsNoFiles) {
    // The text looks like a path, but only the file list targets count as files.
    xclip_in("UTF8_STRING", "/just/some/text");
    auto none = clipboard_get_files(*clip_);
    ASSERT_FALSE(none);
    EXPECT_EQ(test::english(none.error()), "There are no files on the clipboard");
}

TEST_F(ClipboardX11, LargePicturesTravelInPieces) {
    std::string png = "\x89PNG\r\n\x1a\n";
    // Without the shifted term the bytes would repeat every 256. With it, each block of 512 starts
    // one higher (i = 0 gives 0, i = 512 gives 1), so a piece that is lost or out of place by one
    // block changes the comparison.
    for (std::size_t i = 0; png.size() < 700 * 1024; ++i) png += static_cast<char>(i * 131 + (i >> 9));
    ASSERT_TRUE(clipboard_put_image(*clip_, png));
    EXPECT_EQ(xclip_out("image/png"), png);
    // The pieces come from this process's own clipboard thread: a machine
    // busy with a whole test run may keep it from answering for a while.
    auto own_read = clip_->read("image/png", std::chrono::seconds(30));
    ASSERT_TRUE(own_read) << test::english(own_read.error());
    // There are two layers: the outer result tells whether the read worked, the inner value
    // whether there was such a picture.
    ASSERT_TRUE(*own_read);
    EXPECT_EQ(**own_read, png);
    // A picture is no file list.
    EXPECT_FALSE(clipboard_get_files(*clip_));
}

TEST(ClipboardX11Open, NoDisplayIsAnError) {
    auto opened = platform::X11Clipboard::open("/nonexistent/socket:99");
    EXPECT_FALSE(opened);
}

// An owner that never answers must not hold the interface: the read gives up
// with the busy text.
TEST_F(ClipboardX11, SilentOwnerIsReportedAsBusy) {
    // A second, bare Xlib connection takes the selection and never handles its events, so requests
    // for the contents stay unanswered.
    Display* dpy = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(dpy, nullptr);
    // A selection must be owned by a window; this one is never mapped.
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), win, CurrentTime);
    // XSetSelectionOwner is only queued in Xlib's buffer. XSync sends it and waits for the server,
    // so the query below is sure to meet the silent owner.
    XSync(dpy, False);
    auto offered = clip_->targets(std::chrono::milliseconds(200));
    ASSERT_FALSE(offered);
    EXPECT_EQ(test::english(offered.error()), "The clipboard is busy with another program. Try again");
    // Closing the connection destroys its window, and the server then leaves the selection without
    // an owner.
    XCloseDisplay(dpy);
    // Once that owner is gone the clipboard is simply empty.
    auto empty = clipboard_get_files(*clip_);
    ASSERT_FALSE(empty);
    EXPECT_EQ(test::english(empty.error()), "There are no files on the clipboard");
}
