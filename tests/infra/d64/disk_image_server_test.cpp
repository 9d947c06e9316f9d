// Disk images (D64, D71, D81) on every kind of server whose files download
// whole: a private vsftpd, a private sshd, a private smbd's share and the
// simulated phone. Each opens as a folder under its "d64+" address, lists as
// the same image does on the local disk, and copies out through the transfer
// worker byte-identical to cbmconvert's extraction, to a local folder and to
// another kind of server; every write into it is refused and leaves it as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "../xfer/xfer_places.hpp"
#include "d64_fixtures.hpp"
#include "domain/remote.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/xfer/xfer_single.hpp"
#include "support/message_words.hpp"

namespace varnwick::test {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::run_tool;

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// "ext:bytes" of each file, sorted: what an extraction gave, whatever the names.
using Extracted = std::vector<std::string>;

std::string lower_extension(const fs::path& p) {
    std::string e = p.extension().string();
    if (!e.empty()) e.erase(0, 1);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

Extracted files_below(const fs::path& folder) {
    Extracted out;
    for (const auto& f : fs::directory_iterator(folder)) {
        out.push_back(lower_extension(f.path()) + ":" + as_text(testing::read_file(f.path())));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct ImageCase {
    std::string file;  // as stored on the server
    std::string disk_name;
    std::vector<std::string> cc1541_args;
};

class DiskImagesOnServers : public PlacesWithSmbSuite {
protected:
    void SetUp() override {
        if (!testing::tool_available("cc1541") || !testing::tool_available("cbmconvert")) {
            GTEST_SKIP() << "cc1541 and cbmconvert are installed by scripts/setup.sh";
        }
        testing::write_file(dir / "big.bin", testing::pattern(40'000, 3));
        // Larger than a whole D64: files in D71 and D81 images may be.
        testing::write_file(dir / "huge.bin", testing::pattern(300'000, 4));
        testing::write_file(dir / "one.bin", testing::pattern(1, 5));
        testing::write_file(dir / "edge.bin", testing::pattern(254, 6));
    }

    // The image made by cc1541 on the local disk, then put on `place`.
    Bytes make_image(const ImageCase& c, const Place& place) {
        // cc1541 tells the kind by the lower-case extension only.
        std::string local = "made" + fs::path(c.file).extension().string();
        for (char& ch : local) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        fs::remove(dir / local);
        std::vector<std::string> args = {"cc1541", "-n", c.disk_name};
        args.insert(args.end(), c.cc1541_args.begin(), c.cc1541_args.end());
        args.push_back(local);
        const auto made = run_tool(args, dir.path());
        EXPECT_EQ(made.exit_code, 0) << made.out;
        const Bytes image = testing::read_file(dir / local);
        place.put(c.file, as_text(image));
        return image;
    }

    // What cbmconvert extracts from the image.
    Extracted cbmconvert_files(const Bytes& image, const std::string& ext) {
        const fs::path out = dir / "cbmconvert";
        fs::remove_all(out);
        fs::create_directory(out);
        testing::write_file(dir / ("whole" + ext), image);
        run_tool({"cbmconvert", "-N", "-d", "../whole" + ext}, out);
        return files_below(out);
    }

    std::size_t place_index(const Place& place) const {
        const auto all = servers();
        return std::size_t(std::find(all.begin(), all.end(), &place) - all.begin());
    }

    std::vector<const Place*> servers() const {
        std::vector<const Place*> out;
        for (const PlaceKind k : {PlaceKind::Ftp, PlaceKind::Sftp, PlaceKind::Smb, PlaceKind::Mtp}) {
            if (const Place* p = places->find(k)) out.push_back(p);
        }
        return out;
    }

    // sha256sum's digest of a file in the server's own folder; the phone
    // keeps its files in memory and is compared byte by byte only.
    static std::string sha256sum_on_disk(const Place& place, const std::string& file) {
        if (place.disk_root.empty()) return std::string();
        const auto run = run_tool({"sha256sum", place.disk_root + "/" + file}, place.disk_root);
        EXPECT_EQ(run.exit_code, 0) << run.out;
        return run.out.substr(0, 64);
    }

    testing::TempDir dir;
};

const ImageCase kImages[] = {
    {"Диски 🎵/игра 🎮.d64",
     "server d64",
     {"-f", "big", "-w", "big.bin", "-f", "one", "-T", "SEQ", "-w", "one.bin", "-f", "edge", "-w", "edge.bin"}},
    {"Диски 🎵/two sides.D71", "server d71", {"-f", "huge", "-w", "huge.bin", "-f", "one", "-w", "one.bin"}},
    {"Диски 🎵/три.d81", "server d81", {"-f", "huge", "-w", "huge.bin", "-f", "edge", "-T", "USR", "-w", "edge.bin"}},
};

TEST_F(DiskImagesOnServers, OpenListAndCopyOutLikeCbmconvert) {
    const FileServices& services = places->services();
    for (const Place* place : servers()) {
        for (const ImageCase& c : kImages) {
            SCOPED_TRACE(place->name + " " + c.file);
            const Bytes image = make_image(c, *place);
            const std::string ext = fs::path(c.file).extension().string();
            const auto folder = ftp_disk_image_location_of(place->url(c.file));
            ASSERT_TRUE(folder.has_value()) << place->url(c.file);

            // The pane's listing: the names and sizes of the same image on the local disk.
            auto listed = services.provider->list_folder(*folder, CancelFlag(), false);
            ASSERT_TRUE(listed.ok()) << test::english(listed.error());
            const std::string local_image = (dir / ("local" + ext)).string();
            testing::write_file(local_image, image);
            auto local = services.provider->list_folder(local_image, CancelFlag(), false);
            ASSERT_TRUE(local.ok()) << test::english(local.error());
            ASSERT_EQ(listed->size(), local->size());
            std::vector<std::string> sources;
            for (std::size_t i = 0; i < listed->size(); ++i) {
                EXPECT_EQ((*listed)[i].name, (*local)[i].name);
                EXPECT_EQ((*listed)[i].size, (*local)[i].size);
                EXPECT_EQ((*listed)[i].os_name, disk_image_member_location(*folder, (*listed)[i].name));
                sources.push_back((*listed)[i].os_name);
            }
            // The status line's disk name and blocks free.
            const auto note = disk_image_note(*folder);
            ASSERT_TRUE(note.has_value());
            EXPECT_EQ(note->disk_name, [&] {
                std::string upper = c.disk_name;
                for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                return upper;
            }());
            const auto local_note = disk_image_note(local_image);
            ASSERT_TRUE(local_note.has_value());
            EXPECT_EQ(note->free_blocks, local_note->free_blocks);
            EXPECT_TRUE(note->free_blocks.has_value());

            // F5 of every file into a local folder with a Cyrillic and emoji name.
            const fs::path target = dir / "выход 🎵";
            fs::remove_all(target);
            fs::create_directory(target);
            const ServicesJobRun run = run_job(services, CopyJob{sources, target.string(), false});
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            const Extracted expected = cbmconvert_files(image, ext);
            EXPECT_EQ(files_below(target), expected);
            EXPECT_EQ(place->read(c.file), as_text(image)) << "the copy changed the image";

            // F5 of every file to another kind of server: the bytes arrive there unchanged.
            const Place& other = *servers()[(place_index(*place) + 1) % servers().size()];
            other.put("из образа", std::nullopt);
            const ServicesJobRun across = run_job(services, CopyJob{sources, other.url("из образа"), false});
            ASSERT_TRUE(across.outcome.ok()) << other.name << ": " << test::english(across.outcome.error());
            for (const auto& e : *listed) {
                EXPECT_EQ(other.read("из образа/" + e.name), as_text(testing::read_file(target / e.name)))
                    << other.name << " " << e.name;
            }

            // The same image on the local disk copies out the same files.
            fs::remove_all(target);
            fs::create_directory(target);
            std::vector<std::string> local_sources;
            for (const auto& e : *local) local_sources.push_back(e.os_name);
            const ServicesJobRun local_run = run_job(services, CopyJob{local_sources, target.string(), false});
            ASSERT_TRUE(local_run.outcome.ok()) << test::english(local_run.outcome.error());
            EXPECT_EQ(files_below(target), expected);
            // ...and up to the server, through the transfer worker's reader of local images.
            place->put("up", std::nullopt);
            const ServicesJobRun up = run_job(services, CopyJob{local_sources, place->url("up"), false});
            ASSERT_TRUE(up.outcome.ok()) << test::english(up.outcome.error());
            for (const auto& e : *local) {
                EXPECT_EQ(place->read("up/" + e.name), as_text(testing::read_file(target / e.name))) << e.name;
            }

            // F3 and the quick view read the first file as the copy wrote it.
            auto viewed = preview_read(sources[0], 1 << 20, true, CancelFlag());
            ASSERT_TRUE(viewed.ok()) << test::english(viewed.error());
            EXPECT_EQ(viewed->bytes, testing::read_file(target / (*listed)[0].name));
        }
    }
}

// The image cannot change on a server: a copy into it, and the name dialog's
// and the editor's single-item writes, are refused before anything is
// written, in words that say why, and the image stays as it was.
TEST_F(DiskImagesOnServers, WritesIntoAnImageOnAServerAreRefused) {
    const FileServices& services = places->services();
    testing::write_file(dir / "new.prg", testing::pattern(300, 9));
    const std::string source = (dir / "new.prg").string();
    const ImageCase c = kImages[0];
    for (const Place* place : servers()) {
        SCOPED_TRACE(place->name);
        const Bytes image = make_image(c, *place);
        const std::string folder = *ftp_disk_image_location_of(place->url(c.file));
        const std::string member = disk_image_member_location(folder, "BIG.prg");
        const std::string read_only = place->kind == PlaceKind::Ftp ? "This FTP disk image is read-only."
                                                                    : "This disk image on the server is read-only.";
        // PRG and SEQ files go into an FTP server's image only on a C64
        // Ultimate, whose drives are checked first.
        const std::string no_import =
            place->kind == PlaceKind::Ftp
                ? "Connect via Ctrl+K → Ultimate so the mounted drives can be checked before editing this D64."
                : read_only;
        struct Attempt {
            const char* what;
            JobKind job;
            std::string text;
        };
        const Attempt attempts[] = {
            {"import into the image", ImportToDiskImageJob{{source}, folder, true}, no_import},
            {"copy into the image", CopyJob{{source}, folder, true}, "This operation is unavailable inside an archive"},
            {"move out of the image", MoveJob{{member}, dir.path().string(), true},
             "This operation is unavailable inside an archive"},
            {"delete in the image", DeleteJob{{member}}, "This operation is unavailable inside an archive"},
        };
        const std::string sha_before = sha256sum_on_disk(*place, c.file);
        for (const Attempt& a : attempts) {
            const ServicesJobRun run = run_job(services, a.job);
            ASSERT_FALSE(run.outcome.ok()) << a.what;
            EXPECT_NE(test::english(run.outcome.error()).find(a.text), std::string::npos)
                << a.what << ": " << test::english(run.outcome.error());
            EXPECT_EQ(place->read(c.file), as_text(image)) << a.what;
        }
        const std::pair<const char*, Status> single[] = {
            {"new file", xfer_create_file(disk_image_member_location(folder, "NEW.prg"))},
            {"new folder", xfer_create_folder(disk_image_member_location(folder, "NEW"))},
            {"save from the editor", xfer_write_file(member, "changed")},
        };
        for (const auto& [what, status] : single) {
            ASSERT_FALSE(status.ok()) << what;
            EXPECT_EQ(test::english(status.error()), read_only) << what;
        }
        EXPECT_EQ(place->read(c.file), as_text(image));
        EXPECT_EQ(sha256sum_on_disk(*place, c.file), sha_before);
    }
}

}  // namespace
}  // namespace varnwick::test
