// The temporary files of the safe write: a writer's file is left alone by
// every sweep while the writer lives (in another process or a thread of
// this one), a dead writer's file goes with the next write in that folder,
// and files that are not ours are never touched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/anchored_write.hpp"
#include "platform/safe_replace.hpp"
#include "platform/temp_files.hpp"
#include "support/scratch.hpp"

using namespace varnwick;
using namespace varnwick::platform;
namespace fs = std::filesystem;

namespace {

class TempFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch.path() + "/" + name; }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> ours() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(scratch.path())) {
            if (is_temp_file_name(e.path().filename().string())) out.push_back(e.path().filename().string());
        }
        return out;
    }
    test::TempFolder scratch{"temps"};
};

// A writer in a child process stops half-way through its content and waits;
// writes in the same folder meanwhile, by path and below an open folder,
// sweep it without taking its file. Let go, it finishes whole.
TEST_F(TempFiles, ARunningWritersFileSurvivesEverySweep) {
    int started[2], go[2];
    ASSERT_EQ(::pipe(started), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Status s = safe_write(path("slow.bin"), SafeWriteOptions::settings(), [&](int fd) -> Status {
            if (Status w = write_all(fd, "first half, "); !w) return w;
            char c = 0;
            (void)!::write(started[1], "s", 1);
            (void)!::read(go[0], &c, 1);
            return write_all(fd, "second half");
        });
        ::_exit(s ? 0 : 1);
    }
    // Lets the writer go on whatever happens below, so that it never waits forever.
    struct Release {
        int fd;
        ~Release() {
            if (fd >= 0) (void)!::write(fd, "g", 1);
        }
    } release{go[1]};
    char c = 0;
    ASSERT_EQ(::read(started[0], &c, 1), 1);
    ASSERT_EQ(ours().size(), 1u);
    const std::string held = ours().front();

    EXPECT_TRUE(safe_write_bytes(path("other.txt"), SafeWriteOptions::settings(), "other"));
    auto anchor = AnchoredFolder::open(scratch.path());
    ASSERT_TRUE(anchor.ok());
    EXPECT_TRUE(anchor->write_file("third.txt", {}, [](int fd) { return write_all(fd, "third"); }));
    EXPECT_EQ(remove_stale_temp_files(scratch.path()), 0u);
    EXPECT_EQ(ours(), std::vector<std::string>{held});

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    release.fd = -1;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read("slow.bin"), "first half, second half");
    EXPECT_TRUE(ours().empty());
}

// The same within one process: the lock belongs to the writer's open file,
// so a sweep on another thread sees it held.
TEST_F(TempFiles, AWriterOnAnotherThreadIsNotSwept) {
    std::string during;
    std::thread writer([&] {
        EXPECT_TRUE(safe_write(path("a.bin"), SafeWriteOptions::settings(), [&](int fd) -> Status {
            if (Status w = write_all(fd, "content"); !w) return w;
            EXPECT_TRUE(safe_write_bytes(path("b.bin"), SafeWriteOptions::settings(), "b"));
            EXPECT_EQ(remove_stale_temp_files(scratch.path()), 0u);
            during = ours().size() == 1 ? "held" : "lost";
            return {};
        }));
    });
    writer.join();
    EXPECT_EQ(during, "held");
    EXPECT_EQ(read("a.bin"), "content");
}

// A writer killed half-way leaves its file; the next write in the folder
// removes it and nothing else: names of other programs, a folder and a
// link of our form stay.
TEST_F(TempFiles, TheNextWriteSweepsOnlyDeadWritersFiles) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        (void)safe_write(path("data.bin"), SafeWriteOptions::settings(), [](int fd) -> Status {
            (void)write_all(fd, "partial");
            ::_exit(9);  // dies holding the file
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(ours().size(), 1u);

    const std::vector<std::string> foreign = {".tmpAbC123", "notes.tmp", ".x.varnwick-abc.tmp", "x.varnwick-abcdef.tmp",
                                              ".x.varnwick-abc!ef.tmp"};
    for (const auto& name : foreign) std::ofstream(path(name)) << "not ours";
    fs::create_directory(path(".dir.varnwick-Folder.tmp"));
    fs::create_symlink("notes.tmp", path(".ln.varnwick-Linked.tmp"));

    EXPECT_TRUE(safe_write_bytes(path("next.txt"), SafeWriteOptions::settings(), "next"));
    EXPECT_EQ(ours().size(), 2u);  // the folder and the link
    for (const auto& name : foreign) EXPECT_EQ(read(name), "not ours") << name;
    EXPECT_TRUE(fs::is_directory(path(".dir.varnwick-Folder.tmp")));
    EXPECT_TRUE(fs::is_symlink(path(".ln.varnwick-Linked.tmp")));
}

// A writer killed before its first byte leaves an empty file: gone with the
// next write too. A sweep that meets a file between its creation and its
// writer's lock removes it; the writer starts over under another name, so
// writes racing a sweeper all land whole.
TEST_F(TempFiles, EmptyFilesOfDeadWritersGoAndRacingWritersStillLand) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        (void)safe_write(path("empty.bin"), SafeWriteOptions::settings(), [](int) -> Status { ::_exit(9); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(ours().size(), 1u);
    EXPECT_TRUE(safe_write_bytes(path("next.txt"), SafeWriteOptions::settings(), "next"));
    EXPECT_TRUE(ours().empty());

    std::atomic<bool> writing{true};
    std::thread sweeper([&] {
        while (writing) remove_stale_temp_files(scratch.path());
    });
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                const std::string name = "w" + std::to_string(w) + ".txt";
                const std::string content = std::to_string(i);
                if (!safe_write_bytes(path(name), SafeWriteOptions::settings(), content) || read(name) != content)
                    ++failed;
            }
        });
    }
    for (auto& t : writers) t.join();
    writing = false;
    sweeper.join();
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(ours().empty());
}

TEST_F(TempFiles, NamesAreRecognisablyOursAndFitTheNameLimit) {
    const std::string long_base(250, 'n');
    std::vector<TempFile> held;
    for (const std::string& base : {std::string("report.pdf"), long_base}) {
        auto made = create_temp_file(scratch.path(), base, 0600);
        ASSERT_TRUE(made.ok());
        held.push_back(std::move(*made));
        const std::string name = fs::path(held.back().path).filename().string();
        EXPECT_TRUE(is_temp_file_name(name)) << name;
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(remove_stale_temp_files(scratch.path()), 0u);  // held
    }
}

}  // namespace
