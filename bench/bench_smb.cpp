// SMB transfers by the copy job F5 runs, paired with smbclient on the same
// smbd over loopback, alternating which goes first, a sync before each run,
// each side logging in within its timed run (ours: the connect dialog's
// login, and every lane's own): a 1 GiB file down (get) and up (put), and
// folders of 2,000 and 20,000 small files down (mget) and up (mput). Every
// round checks both sides' outputs with sha256sum against the source. Goal:
// at most 1.0× smbclient's time; CPU seconds are printed beside.
//
//   bench_smb [--rounds N] [--only TEXT]
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "infra/remote_access/remote_connect.hpp"
#include "infra/smb/smb_fs.hpp"
#include "infra/smb/smb_peer.hpp"
#include "server_transfer_cases.hpp"

using namespace varnwick;
using bench::must;
using bench::q;

namespace {

constexpr const char* kShare = "\\\\127.0.0.1\\photos";

struct Fixture {
    bench::ScratchFolder scratch;  // goes after the server has stopped
    std::string root = scratch.root(), local, ours_folder, theirs;
    std::unique_ptr<testing::SmbPeer> peer;

    ConnectRequest request;

    Fixture() {
        // smbd serves the share as another user's process may: the folder is readable.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        peer = std::make_unique<testing::SmbPeer>(root);
        if (!peer->available()) bench::fail("smbd did not start");
        smb_set_port(peer->port());
        local = root + "/local";
        ours_folder = root + "/ours";
        theirs = root + "/theirs";
        std::filesystem::create_directories(local);
        request.server = RemoteServer{testing::kSmbUser, kShare, 445, RemoteProtocol::Smb};
        request.password = testing::kSmbPassword;
        connect();
    }
    void connect() const {
        if (auto connected = remote_connect(request, std::nullopt); !connected) {
            bench::fail(connect_error_text(connected.error()));
        }
    }
    // Empty folders for both sides' outputs, and no login of ours kept: the
    // next run of ours logs in as a first copy does.
    void prepare() const {
        fresh_outputs();
        smb_forget_credentials("127.0.0.1");
        smb_drop_connections();
    }
    // Our login and the copy job.
    void ours(const std::vector<std::string>& sources, const std::string& destination) const {
        connect();
        bench::transfer(sources, destination);
    }
    ~Fixture() {
        smb_forget_credentials("127.0.0.1");
        peer.reset();
    }
    void smbclient(const std::string& commands) const {
        must("smbclient -q //127.0.0.1/photos -p " + std::to_string(peer->port()) + " -U " + testing::kSmbUser + "%" +
             testing::kSmbPassword + " -s " + q(peer->config()) + " -c " + q(commands) + " > /dev/null 2>&1");
    }
    std::string served(const std::string& name) const { return peer->photos() + "/" + name; }
    // Empty folders for both sides' outputs, here and on the share.
    void fresh_outputs() const {
        for (const std::string& p : {ours_folder, theirs, served("up-ours"), served("up-theirs")}) {
            bench::remove_all(p);
            std::filesystem::create_directories(p);
        }
    }
};

bench::PairedCase big_file_down(Fixture& f, const std::string& digest) {
    return {.name = "SMB download 1 GiB",
            .goal = 1.0,
            .prepare = [&f] { f.prepare(); },
            .ours = [&f] { f.ours({std::string(kShare) + "\\big.bin"}, f.ours_folder); },
            .theirs = [&f] { f.smbclient("get big.bin " + f.theirs + "/big.bin"); },
            .check =
                [&f, digest](int) {
                    return bench::file_digest(f.ours_folder + "/big.bin") == digest &&
                           bench::file_digest(f.theirs + "/big.bin") == digest;
                },
            .cleanup = nullptr};
}

bench::PairedCase big_file_up(Fixture& f, const std::string& digest) {
    return {.name = "SMB upload 1 GiB",
            .goal = 1.0,
            .prepare = [&f] { f.prepare(); },
            .ours = [&f] { f.ours({f.local + "/big.bin"}, std::string(kShare) + "\\up-ours"); },
            .theirs = [&f] { f.smbclient("cd up-theirs; put " + f.local + "/big.bin big.bin"); },
            .check =
                [&f, digest](int) {
                    return bench::file_digest(f.served("up-ours/big.bin")) == digest &&
                           bench::file_digest(f.served("up-theirs/big.bin")) == digest;
                },
            .cleanup = nullptr};
}

bench::PairedCase folder_down(Fixture& f, int files, const std::string& name, const std::string& digest) {
    return {.name = "SMB download " + std::to_string(files) + " files",
            .goal = 1.0,
            .prepare = [&f] { f.prepare(); },
            .ours = [&f, name] { f.ours({std::string(kShare) + "\\" + name}, f.ours_folder); },
            .theirs = [&f, name] { f.smbclient("prompt off; recurse on; lcd " + f.theirs + "; mget " + name); },
            .check =
                [&f, name, digest](int) {
                    return bench::tree_digest(f.ours_folder + "/" + name) == digest &&
                           bench::tree_digest(f.theirs + "/" + name) == digest;
                },
            .cleanup = nullptr};
}

bench::PairedCase folder_up(Fixture& f, int files, const std::string& name, const std::string& digest) {
    return {.name = "SMB upload " + std::to_string(files) + " files",
            .goal = 1.0,
            .prepare = [&f] { f.prepare(); },
            .ours = [&f, name] { f.ours({f.local + "/" + name}, std::string(kShare) + "\\up-ours"); },
            .theirs = [&f, name] { f.smbclient("prompt off; recurse on; lcd " + f.local + "; cd up-theirs; mput " + name); },
            .check =
                [&f, name, digest](int) {
                    return bench::tree_digest(f.served("up-ours/" + name)) == digest &&
                           bench::tree_digest(f.served("up-theirs/" + name)) == digest;
                },
            .cleanup = nullptr};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArgs args(argc, argv);
    Fixture f;
    std::vector<bench::PairedCase> cases;
    if (args.wants("SMB download 1 GiB") || args.wants("SMB upload 1 GiB")) {
        bench::make_big_file(f.local + "/big.bin");
        must("cp " + q(f.local + "/big.bin") + " " + q(f.served("big.bin")));
        const std::string digest = bench::file_digest(f.local + "/big.bin");
        cases.push_back(big_file_down(f, digest));
        cases.push_back(big_file_up(f, digest));
    }
    for (const int files : {2000, 20000}) {
        const std::string count = std::to_string(files) + " files";
        if (!args.wants("SMB download " + count) && !args.wants("SMB upload " + count)) continue;
        const std::string name = "many-" + std::to_string(files);
        bench::make_small_files(f.local + "/" + name, files);
        must("cp -r " + q(f.local + "/" + name) + " " + q(f.served(name)));
        const std::string digest = bench::tree_digest(f.local + "/" + name);
        cases.push_back(folder_down(f, files, name, digest));
        cases.push_back(folder_up(f, files, name, digest));
    }
    return bench::run_cases(cases, args);
}
