/*
 * Builds the places that transfer tests copy between, and runs jobs on them the way the program
 * does. Each place pairs a `url`, which the program is given, with `read`, `exists` and `put`,
 * which go round the program to the disk, the fake phone or the known content. The two sides must
 * name the same file for the same relative path, or a test would compare the wrong things. The
 * constructor adds the places in a fixed order, since the images need the FTP place; servers or
 * tools that may be absent leave their place out. Many of the functions capture `this`, so a
 * Places object must stay where it was built.
 */
#include "xfer_places.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "domain/language.hpp"
#include "infra/d64/d64_fixtures.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/mtp/mtp_devices.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/services/job_runner.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/sftp/ssh_auth.hpp"
#include "infra/smb/smb_fs.hpp"
#include "support/message_words.hpp"

namespace varnwick::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kStorage = 0x10001;
// Every call to the fake phone names the device by this key, so adding it and looking things up on
// it must use the same one.
const std::string kPhoneKey = "usb:2:7";

// Empty for a missing path, a folder or a symbolic link, since the status is taken without
// following links. A file of zero bytes gives an empty string instead, which keeps "empty" and
// "absent" apart.
std::optional<std::string> read_disk(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// No bytes means a folder. Otherwise missing parents are made first, and an existing file is
// replaced. The stream is a temporary, so the file is closed before the function returns and a job
// may read it at once.
void put_disk(const fs::path& p, const std::optional<std::string>& bytes) {
    if (!bytes) {
        fs::create_directories(p);
        return;
    }
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << *bytes;
}

// Links are not followed, so even one that points nowhere counts as existing. A test for "gone"
// therefore also notices a link left behind.
bool exists_disk(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A place whose files lie in a local folder (local, FTP and SFTP places).
Place disk_place(PlaceKind kind, std::string name, const std::string& root,
                 std::function<std::string(const std::string&)> url) {
    // The functions hold their own copy of `root`, so they do not depend on the caller's string.
    // The last field keeps the folder for tests that work on the disk directly.
    Place p{kind, std::move(name), true, std::move(url), {}, {}, {}, root};
    p.read = [root](const std::string& rel) { return read_disk(root + "/" + rel); };
    p.exists = [root](const std::string& rel) { return exists_disk(root + "/" + rel); };
    p.put = [root](const std::string& rel, const std::optional<std::string>& b) { put_disk(root + "/" + rel, b); };
    return p;
}

// Empty parts are dropped: "a//b/" gives "a" and "b", and "" gives nothing. On a trailing slash
// `start` equals the size, the search finds no further slash, and the loop ends without adding a
// part.
std::vector<std::string> parts_of(const std::string& rel) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= rel.size()) {
        const std::size_t slash = rel.find('/', start);
        const std::size_t end = slash == std::string::npos ? rel.size() : slash;
        if (end > start) parts.push_back(rel.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

// The same size and seed give the same bytes each time, as the generator's sequence is fixed by
// the standard, so a test can recompute what it wrote instead of keeping it. With one seed, a
// shorter string is the beginning of a longer one.
std::string bytes_of(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// Runs the job to its end and collects its messages: progress is kept in order, and the finished
// message supplies outcome and undo. If the job's channel closes early or 60 seconds pass, the
// outcome is an error, with the progress so far still in the result.
ServicesJobRun run_job(const FileServices& services, const JobKind& kind) {
    ServicesJobRun run;
    JobState state = jobs_start(kind, RepaintNotifier(), services.files);
    // Refers into `state`, which therefore has to live until the loop is done.
    auto& running = std::get<RunningJob>(state);
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        JobMessage m;
        // The short wait lets the loop look at the 60-second deadline again even when the job
        // sends nothing.
        const RecvStatus s = running.receiver.recv_timeout(m, 20ms);
        if (s == RecvStatus::Disconnected) break;
        if (s != RecvStatus::Value) continue;
        if (auto* p = std::get_if<JobProgressMessage>(&m)) {
            run.progress.push_back(*p);
        } else {
            auto& f = std::get<JobFinishedMessage>(m);
            run.outcome = f.outcome;
            run.undo = f.undo;
            return run;
        }
    }
    run.outcome = Error(ErrorKind::Other, "no Finished message");
    return run;
}

// The order matters for add_images, which copies its image into the FTP server's folder and asks
// the FTP place for its URL. The phone's world has to exist before add_mtp fills it.
Places::Places(SmbPlace smb) : root_("xfer"), services_(fs_services_create(RepaintNotifier())) {
    mtp_ = std::make_unique<MtpWorld>();
    add_local();
    add_ftp();
    add_sftp();
    if (smb == SmbPlace::With) add_smb();
    add_mtp();
    add_archive();
    add_images();
}

// Runs before the members are destroyed, so the server objects can still say which connection to
// close. SFTP is disconnected only if the login worked.
Places::~Places() {
    if (ftp_) ftp_disconnect(ftp_->server());
    if (sshd_ && sftp_ok_) sftp_disconnect(sshd_->key_server());
    if (smb_) smb_forget_credentials("127.0.0.1");
}

// The first place of that kind, or null when its server or tool was not there. The pointer leads
// into `places_`, so it must not outlive this object.
const Place* Places::find(PlaceKind kind) const {
    for (const Place& p : places_) {
        if (p.kind == kind) return &p;
    }
    return nullptr;
}

void Places::add_local() {
    const std::string root = root_ / "local";
    fs::create_directories(root);
    places_.push_back(disk_place(PlaceKind::Local, "local", root,
                                 [root](const std::string& rel) { return rel.empty() ? root : root + "/" + rel; }));
}

void Places::add_ftp() {
    fs::create_directories(root_ / "ftp");
    ftp_ = std::make_unique<testing::Vsftpd>(root_ / "ftp");
    auto connected = ftp_connect(ftp_->server(), std::nullopt);
    if (!connected) throw std::runtime_error("vsftpd: " + test::english(connect_error_text(connected.error())));
    // The path at which the login starts, as the server names it. The URLs build on it, while the
    // disk functions use the server's root folder; both mean the same place.
    ftp_start_ = parse_remote_location(*connected)->path;
    const RemoteServer server = ftp_->server();
    const std::string start = ftp_start_;
    places_.push_back(disk_place(PlaceKind::Ftp, "ftp", ftp_->root(), [server, start](const std::string& rel) {
        return remote_url_with_path(server, rel.empty() ? start : start + "/" + rel);
    }));
}

void Places::add_sftp() {
    sshd_ = std::make_unique<testing::Sshd>();
    if (!sshd_->available()) return;
    SftpLogin login;
    login.key_file = sshd_->client_key();
    // The first attempt carries no fingerprint. If it fails because the host key is unknown, the
    // error holds the key's fingerprint, and the second attempt passes that back to accept it.
    auto first = sftp_connect(sshd_->key_server(), login, std::nullopt);
    if (!first && std::holds_alternative<UnknownHostKey>(first.error())) {
        first = sftp_connect(sshd_->key_server(), login, std::get<UnknownHostKey>(first.error()).fingerprint);
    }
    // An unprivileged sshd refuses a locked account: no SFTP place then.
    if (!first) return;
    sftp_ok_ = true;
    const RemoteServer server = sshd_->key_server();
    const std::string files = sshd_->files();
    places_.push_back(disk_place(PlaceKind::Sftp, "sftp", files, [server, files](const std::string& rel) {
        return remote_url_with_path(server, rel.empty() ? files : files + "/" + rel);
    }));
}

void Places::add_smb() {
    const std::string work = root_ / "smb";
    fs::create_directories(work);
    smb_ = std::make_unique<testing::SmbPeer>(work);
    // smbd serves only the user running the tests as root: no SMB place then.
    if (!smb_->available()) return;
    // Port and credentials are set before old connections are dropped, so the next connection is
    // made with the new values.
    smb_set_port(smb_->port());
    smb_set_credentials("127.0.0.1", testing::kSmbUser, testing::kSmbPassword);
    // A connection this thread kept to an earlier suite's server is gone.
    smb_drop_connections();
    const std::string share = "\\\\127.0.0.1\\photos";
    places_.push_back(disk_place(PlaceKind::Smb, "smb", smb_->photos(), [share](const std::string& rel) {
        std::string unc = share;
        for (const std::string& part : parts_of(rel)) unc += "\\" + part;
        return unc;
    }));
}

void Places::add_mtp() {
    auto& fake = *mtp_->fake;
    fake.add_device("Phone", kPhoneKey);
    fake.add_storage(kPhoneKey, kStorage, "Card", 1u << 30, 1u << 29);
    mtp_refresh_devices();
    // Walks down from the top of the storage, finding each part under the one before. An id of 0
    // means not found and ends the walk; an empty path gives the top itself.
    auto id_of = [this](const std::string& rel) -> std::uint32_t {
        std::uint32_t parent = kMtpStorageTop;
        for (const std::string& part : parts_of(rel)) {
            parent = mtp_->fake->id_of(kPhoneKey, kStorage, parent, part);
            if (parent == 0) return 0;
        }
        return parent;
    };
    Place p{
        PlaceKind::Mtp, "mtp", true, [](const std::string& rel) { return "mtp://Phone/Card/" + rel; }, {}, {}, {}, {}};
    p.read = [this, id_of](const std::string& rel) -> std::optional<std::string> {
        const std::uint32_t id = id_of(rel);
        if (id == 0) return std::nullopt;
        // The fake keeps content only for files, so an id without any is a folder, and reading it
        // gives nothing, as on disk.
        const bool folder = mtp_->fake->with(kPhoneKey, [id](FakeMtpDevice& d) { return d.content.count(id) == 0; });
        if (folder) return std::nullopt;
        return mtp_->fake->content_of(kPhoneKey, id);
    };
    p.exists = [id_of](const std::string& rel) { return id_of(rel) != 0; };
    p.put = [this](const std::string& rel, const std::optional<std::string>& bytes) {
        const auto parts = parts_of(rel);
        std::uint32_t parent = kMtpStorageTop;
        // With bytes, all parts but the last are folders: "a/b/c.bin" makes "a" and "b". Without
        // bytes, the last part is a folder too. Writing `i + 1 < size` avoids `size - 1`, which
        // would wrap round for an empty path.
        for (std::size_t i = 0; i + 1 < parts.size() || (!bytes && i < parts.size()); ++i) {
            std::uint32_t next = mtp_->fake->id_of(kPhoneKey, kStorage, parent, parts[i]);
            // Only made when missing, because several files of one case share the same "tree"
            // folder.
            if (next == 0) next = mtp_->fake->add_folder(kPhoneKey, kStorage, parent, parts[i]);
            parent = next;
        }
        if (bytes) mtp_->fake->add_file(kPhoneKey, kStorage, parent, parts.back(), *bytes);
    };
    places_.push_back(std::move(p));
}

void Places::add_archive() {
    const std::string folder = root_ / "archive";
    // The names match those the tests write elsewhere, but the seeds differ, so a file taken from
    // the wrong source would not compare equal.
    archive_files = {{"tree/Ünïcode 文件 🎵.bin", bytes_of(300'000, 11)},
                     {"tree/sub/empty.txt", ""},
                     {"single.bin", bytes_of(70'000, 12)}};
    for (const auto& [rel, bytes] : archive_files) put_disk(folder + "/staging/" + rel, bytes);
    // Run inside the staging folder with relative names, so that the entries start at "tree" and
    // not at the path on this machine. The archive itself lands one level up, outside what is
    // being packed.
    const auto zipped = testing::run_tool({"zip", "-q", "-r", "../box.zip", "tree", "single.bin"}, folder + "/staging");
    if (zipped.exit_code != 0) throw std::runtime_error("zip: " + zipped.out);
    const std::string zip = folder + "/box.zip";
    // Not writable, and `put` stays empty. Calling an empty std::function throws, so callers check
    // `writable` first.
    Place p{PlaceKind::Archive,
            "archive",
            false,
            [zip](const std::string& rel) { return zip + "/" + rel; },
            {},
            {},
            {},
            {}};
    // Answers from the map the archive was packed from, not from the archive. Keys are whole file
    // paths, so a folder such as "tree" is not found.
    p.read = [this](const std::string& rel) -> std::optional<std::string> {
        auto it = archive_files.find(rel);
        if (it == archive_files.end()) return std::nullopt;
        return it->second;
    };
    p.exists = [this](const std::string& rel) { return archive_files.count(rel) > 0; };
    places_.push_back(std::move(p));
}

void Places::add_images() {
    // Without the tool, both image places are left out.
    if (!testing::tool_available("cc1541")) return;
    const std::string folder = root_ / "images";
    fs::create_directories(folder);
    // A D64 block holds 254 bytes of a file, so these take 158 and 2 blocks, each with a partly
    // filled last one. The keys are the names the program shows, while the tool below is given
    // "big" and "small".
    image_files = {{"BIG.prg", bytes_of(40'000, 21)}, {"SMALL.prg", bytes_of(300, 22)}};
    put_disk(folder + "/big.bin", image_files["BIG.prg"]);
    put_disk(folder + "/small.bin", image_files["SMALL.prg"]);
    const auto made = testing::run_tool({"cc1541", "-n", "xfer disk", "-i", "24", "-f", "big", "-w", "big.bin", "-f",
                                         "small", "-w", "small.bin", "disk.d64"},
                                        folder);
    if (made.exit_code != 0) throw std::runtime_error("cc1541: " + made.out);
    const std::string image = folder + "/disk.d64";
    auto read = [this](const std::string& rel) -> std::optional<std::string> {
        auto it = image_files.find(rel);
        if (it == image_files.end()) return std::nullopt;
        return it->second;
    };
    auto exists = [this](const std::string& rel) { return image_files.count(rel) > 0; };
    places_.push_back(Place{PlaceKind::DiskImage,
                            "d64",
                            false,
                            [image](const std::string& rel) { return image + "/" + rel; },
                            read,
                            exists,
                            {},
                            {}});
    // The same image on the FTP server.
    fs::copy_file(image, ftp_->root() + "/disk.d64");
    // The FTP place is sure to be there, since add_ftp throws when it cannot connect. Putting
    // "d64+" before the image's URL and the file name after it gives, in effect, a path inside the
    // image on the server.
    const std::string url = find(PlaceKind::Ftp)->url("disk.d64");
    places_.push_back(Place{PlaceKind::ServerDiskImage,
                            "ftp d64",
                            false,
                            [url](const std::string& rel) { return "d64+" + url + "/" + rel; },
                            read,
                            exists,
                            {},
                            {}});
}

}  // namespace varnwick::test
