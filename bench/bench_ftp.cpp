// FTP transfers by the copy job F5 runs, paired with the tools on the same
// vsftpd over loopback, alternating which goes first, a sync before each
// run, each side logging in within its timed run (ours: the connect
// dialog's login): a 1 GiB file down and up against curl, folders of 2,000
// and 20,000 small files down and up against `lftp mirror` (curl has no
// folder copy), and a listing of 10,000 entries against `curl --list-only`
// (our listing runs on the session's connection, as panels do, without the
// cache) and, to show what the server's long listing costs, against curl's
// LIST. Every round checks both sides' outputs with sha256sum against the
// source. Goal: at most 1.0× the tool's time; CPU seconds are printed beside.
//
//   bench_ftp [--rounds N] [--only TEXT]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "server_transfer_cases.hpp"

using namespace varnwick;
using bench::must;
using bench::q;

namespace {

struct Fixture {
    bench::ScratchFolder scratch;  // goes after the server has stopped
    std::string root = scratch.root(), local, ours_folder, theirs;
    std::optional<testing::Vsftpd> server;
    Location start;  // our location of the served folder
    std::string curl_url;

    Fixture() {
        server.emplace(root);
        local = root + "/local";
        ours_folder = root + "/ours";
        theirs = root + "/theirs";
        std::filesystem::create_directories(local);
        auto url = ftp_connect(server->server(), std::nullopt);
        if (!url) bench::fail(connect_error_text(url.error()));
        start = *url;
        // "%2F" makes curl's path absolute instead of relative to the login folder.
        curl_url = "ftp://anonymous@127.0.0.1:" + port() + "/%2F" + server->root();
    }
    ~Fixture() {
        ftp_disconnect(server->server());
        server.reset();
    }
    std::string port() const { return std::to_string(server->server().port); }
    // No session of ours: the next run logs in as a first copy does.
    void prepare() const {
        fresh_outputs();
        ftp_disconnect(server->server());
    }
    void connect() const {
        if (auto url = ftp_connect(server->server(), std::nullopt); !url) bench::fail(connect_error_text(url.error()));
    }
    // Our login and the copy job.
    void ours(const std::vector<std::string>& sources, const std::string& destination) const {
        connect();
        bench::transfer(sources, destination);
    }
    std::string served(const std::string& name) const { return server->root() + "/" + name; }
    void lftp(const std::string& command) const {
        must("lftp -c 'set cmd:fail-exit yes; open -u anonymous, -p " + port() + " 127.0.0.1; " + command +
             "' >/dev/null 2>&1");
    }
    void fresh_outputs() const {
        for (const std::string& p : {ours_folder, theirs, served("up-ours"), served("up-theirs")}) {
            bench::remove_all(p);
            std::filesystem::create_directories(p);
        }
    }
};

bench::PairedCase big_file_down(Fixture& f, const std::string& digest) {
    return {.name = "FTP download 1 GiB",
            .goal = 1.0,
            .prepare = [&f] { f.prepare(); },
            .ours = [&f] { f.ours({f.start + "/big.bin"}, f.ours_folder); },
            .theirs = [&f] { must("curl -s -o " + q(f.theirs + "/big.bin") + " " + q(f.curl_url + "/big.bin")); },
            .check =
                [&f, digest](int) {
                    return bench::file_digest(f.ours_folder + "/big.bin") == digest &&
                           bench::file_digest(f.theirs + "/big.bin") == digest;
                },
            .cleanup = nullptr};
}

bench::PairedCase big_file_up(Fixture& f, const std::string& digest) {
    return {.name = "FTP upload 1 GiB",
            .goal = 1.0,
            .prepare = [&f] { f.prepare(); },
            .ours = [&f] { f.ours({f.local + "/big.bin"}, f.start + "/up-ours"); },
            .theirs =
                [&f] {
                    must("curl -s -T " + q(f.local + "/big.bin") + " " + q(f.curl_url + "/up-theirs/big.bin"));
                },
            .check =
                [&f, digest](int) {
                    return bench::file_digest(f.served("up-ours/big.bin")) == digest &&
                           bench::file_digest(f.served("up-theirs/big.bin")) == digest;
                },
            .cleanup = nullptr};
}

bench::PairedCase folder_down(Fixture& f, int files, const std::string& name, const std::string& digest) {
    return {.name = "FTP download " + std::to_string(files) + " files",
            .goal = 1.0,
            .prepare = [&f] { f.prepare(); },
            .ours = [&f, name] { f.ours({f.start + "/" + name}, f.ours_folder); },
            .theirs = [&f, name] { f.lftp("mirror --no-perms " + f.served(name) + " " + f.theirs + "/" + name); },
            .check =
                [&f, name, digest](int) {
                    return bench::tree_digest(f.ours_folder + "/" + name) == digest &&
                           bench::tree_digest(f.theirs + "/" + name) == digest;
                },
            .cleanup = nullptr};
}

bench::PairedCase folder_up(Fixture& f, int files, const std::string& name, const std::string& digest) {
    return {.name = "FTP upload " + std::to_string(files) + " files",
            .goal = 1.0,
            .prepare = [&f] { f.prepare(); },
            .ours = [&f, name] { f.ours({f.local + "/" + name}, f.start + "/up-ours"); },
            .theirs =
                [&f, name] {
                    f.lftp("mirror -R --no-perms " + f.local + "/" + name + " " + f.served("up-theirs/" + name));
                },
            .check =
                [&f, name, digest](int) {
                    return bench::tree_digest(f.served("up-ours/" + name)) == digest &&
                           bench::tree_digest(f.served("up-theirs/" + name)) == digest;
                },
            .cleanup = nullptr};
}

constexpr std::size_t kListedEntries = 10'000;

void make_listed_folder(const Fixture& f) {
    must("mkdir " + q(f.served("listed")));
    for (std::size_t i = 0; i < kListedEntries; ++i) {
        std::ofstream(f.served("listed/entry-" + std::to_string(i) + ".txt")) << i;
    }
}

// `long_form`: against curl's LIST (what our listing asks of a server
// without MLSD) instead of its name list, to tell the server's own cost of
// the long listing from ours.
bench::PairedCase listing(Fixture& f, bool long_form) {
    constexpr std::size_t kEntries = kListedEntries;
    auto listed = std::make_shared<std::size_t>(0);
    const std::string curl = long_form ? "curl -s " : "curl -s --list-only ";
    return {.name = long_form ? "FTP list 10000 entries, curl LIST" : "FTP list 10000 entries",
            .goal = 1.0,
            .prepare = [&f] { ftp_disconnect(f.server->server()); },
            .ours =
                [&f, listed] {
                    f.connect();
                    auto handle = remote_open(f.start + "/listed");
                    if (!handle) bench::fail(word(Language::English, handle.error().message));
                    auto entries = remote_list_file_entries(*handle, CancelFlag());
                    if (!entries) bench::fail(word(Language::English, entries.error().message));
                    *listed = entries->size();
                },
            .theirs = [&f, curl] { must(curl + q(f.curl_url + "/listed/") + " > " + q(f.theirs + ".list")); },
            .check =
                [&f, listed](int) {
                    return *listed == kEntries &&
                           testing::run_output({"sh", "-c", "wc -l < " + q(f.theirs + ".list")}) ==
                               std::to_string(kEntries) + "\n";
                },
            .cleanup = nullptr};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArgs args(argc, argv);
    Fixture f;
    std::vector<bench::PairedCase> cases;
    if (args.wants("FTP download 1 GiB") || args.wants("FTP upload 1 GiB")) {
        bench::make_big_file(f.local + "/big.bin");
        must("cp " + q(f.local + "/big.bin") + " " + q(f.served("big.bin")));
        const std::string digest = bench::file_digest(f.local + "/big.bin");
        cases.push_back(big_file_down(f, digest));
        cases.push_back(big_file_up(f, digest));
    }
    for (const int files : {2000, 20000}) {
        const std::string count = std::to_string(files) + " files";
        if (!args.wants("FTP download " + count) && !args.wants("FTP upload " + count)) continue;
        const std::string name = "many-" + std::to_string(files);
        bench::make_small_files(f.local + "/" + name, files);
        must("cp -r " + q(f.local + "/" + name) + " " + q(f.served(name)));
        const std::string digest = bench::tree_digest(f.local + "/" + name);
        cases.push_back(folder_down(f, files, name, digest));
        cases.push_back(folder_up(f, files, name, digest));
    }
    if (args.wants("FTP list 10000 entries") || args.wants("FTP list 10000 entries, curl LIST")) {
        make_listed_folder(f);
        cases.push_back(listing(f, false));
        cases.push_back(listing(f, true));
    }
    return bench::run_cases(cases, args);
}
