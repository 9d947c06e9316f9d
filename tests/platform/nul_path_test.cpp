// Paths with a NUL byte never reach the kernel: cut at the NUL they would
// name the folder above (a walk of it found itself inside without end, a
// removal would have hit it). Every call refuses them and changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_ops.hpp"
#include "platform/file_ops_temp.hpp"
#include "platform/temp_files.hpp"
#include "platform/local_fs.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::platform;
using namespace std::string_literals;

namespace {

class NulPath : public TempTree {};

TEST_F(NulPath, EveryCallRefusesAndTheFolderAboveStays) {
    mkdirs("dir/sub");
    write("dir/a.txt", "alpha");
    const std::string dir = path("dir");
    const std::string bad = dir + "\0/a.txt"s;
    const std::string listing = shell("cd '" + root + "' && find dir | sort && sha256sum dir/a.txt");

    EXPECT_FALSE(stat_path(dir + "\0"s).ok());
    EXPECT_FALSE(DirReader::open(dir + "\0"s).ok());
    EXPECT_NE(check_dir(dir + "\0"s), 0);
    EXPECT_FALSE(name_exists(dir + "\0"s));
    std::uint64_t visited = 0;
    walk_tree(dir + "\0\0"s, [&](const WalkItem&) {
        ++visited;
        return WalkStep::Continue;
    });
    EXPECT_EQ(visited, 0u) << "the walk never starts";

    const Status refused[] = {
        make_dir(bad),
        make_dirs(bad),
        remove_file(bad),
        rename_noreplace(path("dir/a.txt"), bad),
        rename_noreplace(bad, path("elsewhere")),
        rename_replace(path("dir/a.txt"), bad),
        fsync_dir(dir + "\0"s),
    };
    for (const Status& s : refused) {
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().kind, ErrorKind::InvalidInput) << test::english(s.error());
    }
    EXPECT_FALSE(create_new_file(bad, 0644).ok());
    EXPECT_FALSE(open_regular_for_read(bad, std::nullopt).ok());
    EXPECT_FALSE(create_temp_file(dir + "\0"s, "x", 0600).ok());
    EXPECT_EQ(shell("cd '" + root + "' && find dir | sort && sha256sum dir/a.txt"), listing);
    EXPECT_FALSE(exists("elsewhere"));
}

}  // namespace
