// Every writer that fills a temporary file (pack, archive edit, extraction,
// the editor's save, D64 import) is killed by SIGKILL at random points of
// its writing; the next operation in that folder leaves no temporary file
// of ours behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "fsops_job_run.hpp"
#include "infra/services/item_write.hpp"
#include "platform/temp_files.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// Runs `work` in a child process that dies by SIGKILL the moment one of its
// files would grow past `bytes`. True when it died that way.
bool killed_after(const std::function<void()>& work, std::uint64_t bytes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction sa {};
        sa.sa_handler = [](int) { ::raise(SIGKILL); };
        ::sigaction(SIGXFSZ, &sa, nullptr);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        work();
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class KilledWriters : public ::testing::Test {
protected:
    void SetUp() override {
        root = scratch.path();
        seed = std::random_device{}();
        random.seed(seed);
        // One large file, so that every writer's output grows past the kill
        // point, and a few small ones.
        std::string big(3 << 20, '\0');
        std::mt19937 gen(7);
        for (char& c : big) c = static_cast<char>(gen());
        fs::create_directories(path("tree/sub"));
        write("tree/big.bin", big);
        write("tree/a.txt", "first\n");
        write("tree/sub/b.txt", "second\n");
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void write(const std::string& rel, const std::string& bytes) const {
        std::ofstream(path(rel), std::ios::binary) << bytes;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Temporary files of ours, and those of the form writers used before.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            if (platform::is_temp_file_name(name) || name.rfind(".tmp", 0) == 0) out.push_back(e.path().string());
        }
        return out;
    }
    std::uint64_t kill_point(std::uint64_t below) {
        return std::uniform_int_distribution<std::uint64_t>(1, below)(random);
    }

    // Kills `writer` three times at random points, each time checking that it
    // left a temporary file, then runs `next` (another operation in that
    // folder), which must leave none.
    void kill_then_next(const std::function<void()>& writer, std::uint64_t output_size,
                        const std::function<void()>& next) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (int round = 0; round < 3; ++round) {
            const std::uint64_t at = kill_point(output_size - 1);
            SCOPED_TRACE("killed at byte " + std::to_string(at));
            ASSERT_TRUE(killed_after(writer, at));
            EXPECT_FALSE(temporaries().empty()) << "the killed writer left nothing to sweep";
            next();
            EXPECT_EQ(temporaries(), std::vector<std::string>());
        }
    }

    test::TempFolder scratch{"killed"};
    std::string root;
    unsigned seed = 0;
    std::mt19937 random;
};

TEST_F(KilledWriters, Pack) {
    fs::create_directories(path("out"));
    auto pack = [&](const std::string& name) {
        return test::run_job(PackJob{{path("tree")}, path("out/" + name), ArchiveFormat::Zip});
    };
    int n = 0;
    kill_then_next([&] { pack("killed.zip"); }, 3 << 20,
                   [&] {
                       const auto out = pack("next" + std::to_string(n++) + ".zip");
                       EXPECT_TRUE(out.ok) << out.text;
                   });
}

TEST_F(KilledWriters, ArchiveEdit) {
    fs::create_directories(path("out"));
    ASSERT_TRUE(test::run_job(PackJob{{path("tree")}, path("out/a.zip"), ArchiveFormat::Zip}).ok);
    std::string member = "a.txt";
    int n = 0;
    auto rename_to = [&](const std::string& name) {
        return test::run_job(RenameInArchiveJob{path("out/a.zip"), path("out/a.zip/tree/" + member), name});
    };
    kill_then_next([&] { rename_to("killed.txt"); }, 3 << 20,
                   [&] {
                       const std::string name = "r" + std::to_string(n++) + ".txt";
                       const auto out = rename_to(name);
                       EXPECT_TRUE(out.ok) << out.text;
                       member = name;
                   });
}

// The other formats' writers: 7z and tar.gz packs, a 7z rename (packed
// streams copied as stored) and a tar.gz rename (through the system library).
TEST_F(KilledWriters, PackAndEditOfOtherFormats) {
    for (const auto& [extension, format] :
         {std::pair{".7z", ArchiveFormat::SevenZip}, std::pair{".tar.gz", ArchiveFormat::TarGz}}) {
        SCOPED_TRACE(extension);
        const std::string folder = path(std::string("out") + extension);
        fs::create_directories(folder);
        auto pack = [&](const std::string& name) {
            return test::run_job(PackJob{{path("tree")}, folder + "/" + name + extension, format});
        };
        int n = 0;
        kill_then_next([&] { pack("killed"); }, 3 << 20,
                       [&] {
                           const auto out = pack("next" + std::to_string(n++));
                           EXPECT_TRUE(out.ok) << out.text;
                       });

        const std::string archive = folder + "/next0" + extension;
        std::string member = "a.txt";
        auto rename_to = [&](const std::string& name) {
            return test::run_job(RenameInArchiveJob{archive, archive + "/tree/" + member, name});
        };
        kill_then_next([&] { rename_to("killed.txt"); }, 3 << 20,
                       [&] {
                           const std::string name = "r" + std::to_string(n++) + ".txt";
                           const auto out = rename_to(name);
                           EXPECT_TRUE(out.ok) << out.text;
                           member = name;
                       });
        EXPECT_EQ(std::system(("7z t -bd '" + archive + "' >/dev/null").c_str()), 0);
    }
}

TEST_F(KilledWriters, Extract) {
    ASSERT_TRUE(test::run_job(PackJob{{path("tree")}, path("a.zip"), ArchiveFormat::Zip}).ok);
    fs::create_directories(path("dest"));
    kill_then_next(
        [&] {
            test::run_job(ExtractJob{path("a.zip"), path("dest"), true});
        },
        3 << 20,
        [&] {
            const auto out = test::run_job(ExtractJob{path("a.zip"), path("dest"), true});
            EXPECT_TRUE(out.ok) << out.text;
            EXPECT_EQ(read("dest/tree/big.bin"), read("tree/big.bin"));
        });
}

TEST_F(KilledWriters, EditorSave) {
    fs::create_directories(path("notes"));
    const std::string text(2 << 20, 'x');
    kill_then_next([&] { (void)item_write_bytes(path("notes/long.txt"), text); }, 2 << 20,
                   [&] { EXPECT_TRUE(item_write_bytes(path("notes/short.txt"), "saved\n").ok()); });
}

TEST_F(KilledWriters, DiskImageImport) {
    if (std::system("command -v cc1541 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cc1541 is installed by scripts/setup.sh";
    fs::create_directories(path("disks"));
    ASSERT_EQ(std::system(("cd '" + path("disks") + "' && cc1541 -n import disk.d64 >/dev/null").c_str()), 0);
    write("prog.prg", std::string(20000, 'p'));
    kill_then_next(
        [&] {
            test::run_job(ImportToDiskImageJob{{path("prog.prg")}, path("disks/disk.d64"), true});
        },
        174848,
        [&] {
            const auto out = test::run_job(ImportToDiskImageJob{{path("prog.prg")}, path("disks/disk.d64"), true});
            EXPECT_TRUE(out.ok) << out.text;
        });
}

}  // namespace
}  // namespace varnwick
