// Failures of file operations, archives and disk images read in the
// interface language, in the program's own words: each runs through the
// services and jobs the window uses, once in Russian and once in English.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "d64/d64_jobs.hpp"
#include "infra/services/file_services.hpp"
#include "platform/file_ops_temp.hpp"
#include "platform/test_isolation.hpp"
#include "support/language_check.hpp"

namespace varnwick {
namespace {

// Turns the outcome of a job or a folder listing into a Message, which can then be worded in
// either language. A success gives a marker text in brackets instead, so a case that unexpectedly
// works does not read an error that is not there.
class ErrorLanguage : public TempTree {
protected:
    Message failure_of(const JobKind& job) const {
        JobOutcome outcome = varnwick::testing::run_job_to_end(services, job);
        return outcome.ok() ? Message::outside("(finished)") : outcome.error().message;
    }
    Message listing_failure(const std::string& folder) const {
        auto listed = services.provider->list_folder(folder, CancelFlag(), false);
        return listed.ok() ? Message::outside("(listed)") : listed.error().message;
    }
    // The folder and the item names the cases use.
    std::vector<std::string> names() const {
        // One list serves all the tests, so it also holds names that a given test does not create;
        // "none" is never created at all.
        return {root,         std::string(300, 'n'), "none", "f.txt", "damaged.zip",
                "damaged.7z", "short.d64",           "big",  "home",  "closed",
                "shut", "packed.zip", "linked.zip"};
    }

    // A test's cases all share these services; googletest builds a new fixture, and so a new set,
    // for each test.
    FileServices services = fs_services_create(RepaintNotifier());
};

TEST_F(ErrorLanguage, FileOperationsAndArchives) {
    write("f.txt", "some text");
    // The lengths 10 and 8 are given because the literals contain zero bytes: without a length,
    // the ZIP literal would end after its first 5 bytes.
    write("damaged.zip", std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string(200, 'z'));
    write("damaged.7z", std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(120, '\x5A'));
    write("short.d64", std::string(1000, '\0'));
    // A sound archive is needed for the link case below, and the marker "(finished)" proves that
    // packing worked. Otherwise that case could fail because of the archive and not because of the
    // link.
    ASSERT_EQ(word(Language::English, failure_of(PackJob{{path("f.txt")}, path("packed.zip"), ArchiveFormat::Zip})),
              "(finished)");
    ASSERT_EQ(::symlink(path("packed.zip").c_str(), path("linked.zip").c_str()), 0);
    // The lambdas run only when the check below calls them, so every file they use has to be in
    // place by then and has to stay usable for the second language.
    const std::vector<test::MessageCase> cases = {
        {"deleting an item that is not there", [&] { return failure_of(DeleteJob{{path("none")}}); }},
        {"copying an item that is not there",
         [&] {
             return failure_of(CopyJob{{path("none")}, path("home"), false});
         }},
        {"opening a folder whose name is too long", [&] { return listing_failure(path(std::string(300, 'n'))); }},
        {"opening a file as a folder", [&] { return listing_failure(path("f.txt") + "/inside"); }},
        {"extracting a damaged ZIP",
         [&] {
             return failure_of(ExtractJob{path("damaged.zip"), path("out"), false});
         }},
        {"extracting a damaged 7z",
         [&] {
             return failure_of(ExtractJob{path("damaged.7z"), path("out"), false});
         }},
        {"opening a cut-short D64", [&] { return listing_failure(path("short.d64")); }},
        {"deleting inside an archive reached through a link",
         [&] {
             // Both the archive and the item inside it are named through the link, not through
             // packed.zip itself.
             return failure_of(DeleteFromArchiveJob{path("linked.zip"), {path("linked.zip/f.txt")}});
         }},
    };
    test::expect_each_worded_in_its_language(cases, names());
}

TEST_F(ErrorLanguage, FullAndReadOnlyDisks) {
    // A returned reason means that the mounts cannot be kept private to this test, so it is
    // skipped before anything is mounted.
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    mkdirs("small");
    mkdirs("locked");
    test::TestMount small("none", path("small"), "-t tmpfs -o size=1m");
    test::TestMount locked("none", path("locked"), "-t tmpfs -o ro,size=1m");
    ASSERT_TRUE(small.ok() && locked.ok());
    // 3 << 20 is 3 MiB, which cannot fit on the 1 MiB disk. The file lies outside both mounts, so
    // reading it works and only the writing can fail.
    write("big", std::string(3 << 20, 'b'));
    const std::vector<test::MessageCase> cases = {
        {"copying onto a full disk",
         [&] {
             return failure_of(CopyJob{{path("big")}, path("small"), true});
         }},
        {"copying onto a read-only disk",
         [&] {
             return failure_of(CopyJob{{path("big")}, path("locked"), true});
         }},
        {"a new folder on a read-only disk",
         [&] {
             return failure_of(CopyJob{{path("home")}, path("locked"), true});
         }},
    };
    // The two mount objects must still be alive here, since the cases copy onto them.
    test::expect_each_worded_in_its_language(cases, names());
}

TEST_F(ErrorLanguage, NoPermission) {
    // Root passes over permission bits, so with root's rights the two cases would succeed instead
    // of failing.
    VARNWICK_RUN_UNPRIVILEGED();
    mkdirs("closed");
    mkdirs("shut");
    write("f.txt", "text");
    // Mode 0 stops the folder from being listed. Mode 0555 on the other one still allows listing
    // and entering it, so there only the creation of a file fails.
    ASSERT_EQ(::chmod(path("closed").c_str(), 0), 0);
    ASSERT_EQ(::chmod(path("shut").c_str(), 0555), 0);
    const std::vector<test::MessageCase> cases = {
        {"opening a folder without permission", [&] { return listing_failure(path("closed")); }},
        {"copying into a folder without permission",
         [&] {
             return failure_of(CopyJob{{path("f.txt")}, path("shut"), false});
         }},
    };
    // The modes are put back after this check, because an ordinary user cannot list a folder of
    // mode 0, which removing a tree needs.
    test::expect_each_worded_in_its_language(cases, names());
    ::chmod(path("closed").c_str(), 0755);
    ::chmod(path("shut").c_str(), 0755);
}

}  // namespace
}  // namespace varnwick
