// Publishing a rewritten 174,848-byte D64 on a C64 Ultimate's storage (a
// vsftpd on loopback standing in for the device's FTP side, its drives faked)
// as an import does it: read the image, stage the new one, read both back,
// swap, read it back at its place, clean up. Paired with `curl -T` of the
// same image plus one download of it. Goal: at most 3× the tool.
//
//   bench_device_image [--rounds N] [--only TEXT]
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "domain/remote.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/ultimate/fake_drive_access.hpp"
#include "infra/ultimate/mounted_image.hpp"
#include "paired_cases.hpp"

using namespace varnwick;
using bench::must;
using bench::q;

namespace {

// 683 sectors of 256 bytes, the size of a 35-track D64 without error bytes.
constexpr std::size_t kImageSize = 174'848;

// A linear congruential generator, so a seed gives the same bytes on every run. The top byte of
// the state is taken because the low bits of such a generator repeat after short periods.
std::vector<std::uint8_t> image_bytes(unsigned seed) {
    std::vector<std::uint8_t> bytes(kImageSize);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = std::uint8_t(x >> 24);
    }
    return bytes;
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Member order matters: root needs the scratch folder, and both images are filled before the
// constructor's body writes them out. The server is optional so that the body can start it and the
// destructor can stop it while the scratch folder still exists.
struct Fixture {
    bench::ScratchFolder scratch;
    std::string root = scratch.root();
    std::optional<testing::Vsftpd> server;
    testing::FakeDriveAccessScope devices;
    std::string games, location, curl_url;
    std::vector<std::uint8_t> first = image_bytes(1), second = image_bytes(2);

    Fixture() {
        server.emplace(root);
        games = server->root() + "/Games";
        std::filesystem::create_directories(games);
        write_bytes(games + "/game.d64", first);
        write_bytes(root + "/local.d64", first);
        // Not uploaded by either side; it is there so that the check can take the second image's
        // digest from a file.
        write_bytes(root + "/second.d64", second);
        auto start = ftp_connect(server->server(), std::nullopt);
        if (!start) bench::fail(connect_error_text(start.error()));
        if (!ftp_attach_ultimate(server->server(), testing::fake_ultimate_client())) bench::fail("cannot attach");
        devices.access->eject_all();
        location = *ftp_disk_image_location_of(remote_url_with_path(server->server(), games + "/game.d64"));
        // The encoded slash makes curl start at the server's root folder instead of the login
        // folder.
        curl_url = "ftp://anonymous@127.0.0.1:" + std::to_string(server->server().port) + "/%2F" + games;
    }
    ~Fixture() {
        // The session is closed while its server still runs, and the server's address is read from
        // the object that the reset destroys.
        ftp_disconnect(server->server());
        server.reset();
    }
};

// The callbacks keep a reference to the fixture, so it must outlive the returned case.
bench::PairedCase publish(Fixture& f) {
    return {.name = "Device D64 publish 174848 bytes",
            .goal = 3.0,
            .prepare = nullptr,
            .ours =
                [&f] {
                    auto edit = mounted_open_for_import(f.location);
                    if (!edit) bench::fail(edit.error());
                    JobProgress progress;
                    // Publishes whichever image is not in place now, so each round really changes
                    // the contents: with the first one there it sends the second, and the next
                    // round sends the first back.
                    const auto& next = edit->snapshot == f.first ? f.second : f.first;
                    if (Status s = mounted_publish_import(*edit, next, progress); !s) bench::fail(word(Language::English, s.error().message));
                },
            .theirs =
                [&f] {
                    // The tool writes to a name of its own beside game.d64, so neither side
                    // overwrites the other's result.
                    must("curl -s -T " + q(f.root + "/local.d64") + " " + q(f.curl_url + "/theirs.d64"));
                    must("curl -s -o " + q(f.root + "/back.d64") + " " + q(f.curl_url + "/theirs.d64"));
                },
            .check =
                [&f](int) {
                    bool no_staging = true;
                    for (const auto& e : std::filesystem::directory_iterator(f.games)) {
                        // With a start position of 0, rfind matches only at the beginning of the
                        // name, so one leftover staging file fails the round.
                        no_staging = no_staging && e.path().filename().string().rfind("vw-d64-", 0) != 0;
                    }
                    const std::string ours = bench::file_digest(f.games + "/game.d64");
                    const std::string one = bench::file_digest(f.root + "/local.d64");
                    const std::string two = bench::file_digest(f.root + "/second.d64");
                    // Our side may hold either image, depending on how many publishes have run,
                    // while the tool sends local.d64 each time. Whole-file digests also reject a
                    // mixed or shortened image.
                    return no_staging && (ours == one || ours == two) &&
                           bench::file_digest(f.root + "/back.d64") == one;
                },
            .cleanup = nullptr};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArgs args(argc, argv);
    Fixture f;
    return bench::run_cases({publish(f)}, args);
}
