// Where uploads land on real servers (vsftpd, sshd with sftp-server, smbd),
// run as the program runs F5 and F6 (queued job, router, worker thread), each
// case ending with sha256sum of the files on both sides: names that keep
// their bytes or cannot be carried, two items that would reach one name,
// overwrites on servers that refuse renames, a link to a folder given as the
// destination, temporary files that dead uploads left, and a share's
// read-only file; names a server keeps as bytes that are not UTF-8, listed
// and acted on by those bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/job.hpp"
#include "domain/language.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/sftp/ssh_auth.hpp"
#include "infra/xfer/xfer_single.hpp"
#include "xfer_places.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using test::Place;
using test::PlaceKind;
using testing::sha256sum;

void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
    return names;
}

void make_old(const std::string& path, std::chrono::minutes age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

std::uint32_t mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// An exFAT disk (as on a memory stick) mounted for a test: it finds a name
// whatever the case of its letters. Needs root, a loop device and FUSE; a
// machine without them skips the cases that need it.
class CaseBlindDisk {
public:
    explicit CaseBlindDisk(const std::string& folder) : image_(folder + "/stick.img"), mount_(folder + "/stick") {
        fs::create_directories(mount_);
        if (::geteuid() != 0 || !run("truncate -s 16M '" + image_ + "' && mkfs.exfat '" + image_ + "'")) return;
        if (FILE* f = ::popen(("losetup -f --show '" + image_ + "' 2>/dev/null").c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, f)) loop_ = std::string(line, std::strcspn(line, "\n"));
            ::pclose(f);
        }
        mounted_ = !loop_.empty() && run("mount.exfat-fuse " + loop_ + " '" + mount_ + "'");
    }
    ~CaseBlindDisk() {
        if (mounted_) run("umount '" + mount_ + "'");
        if (!loop_.empty()) run("losetup -d " + loop_);
    }
    CaseBlindDisk(const CaseBlindDisk&) = delete;
    CaseBlindDisk& operator=(const CaseBlindDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& root() const { return mount_; }

private:
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    std::string image_, mount_, loop_;
    bool mounted_ = false;
};

class ServerTargets : public test::PlacesWithSmbSuite {
protected:

    // The servers of these tests that run on this machine.
    static std::vector<const Place*> servers() {
        std::vector<const Place*> out;
        for (const PlaceKind k : {PlaceKind::Ftp, PlaceKind::Sftp, PlaceKind::Smb}) {
            if (const Place* p = places->find(k)) out.push_back(p);
        }
        return out;
    }
    static std::string local_root() { return places->find(PlaceKind::Local)->disk_root; }
};

// A move with overwrite of items whose names meet on the server, or cannot
// be carried there, must neither delete a source nor write a target twice:
// where the names are refused nothing is sent and every source stays, else
// every file arrives under its own bytes with its own content.
TEST_F(ServerTargets, TargetNameCollisionsDeleteNoSourceAndWriteNoTargetTwice) {
    enum class Expect { Arrive, Refused };
    struct Case {
        const char* what;
        std::vector<std::string> files;  // relative to the case's local folder
        std::vector<std::string> tops;   // what the move is given
        std::map<PlaceKind, Expect> expect;
        const char* refusal;  // part of the refusal's text
    };
    const std::string cp1251_report = "\xCE\xF2\xF7\xB8\xF2.doc";    // "Отчёт.doc" from an old disk
    const std::string cp1251_estimate = "\xD1\xEC\xE5\xF2\xE0.doc";  // "Смета.doc"
    const Expect A = Expect::Arrive, R = Expect::Refused;
    const std::vector<Case> cases{
        {"bytes that are not UTF-8",
         {cp1251_report, cp1251_estimate},
         {cp1251_report, cp1251_estimate},
         {{PlaceKind::Ftp, A}, {PlaceKind::Sftp, A}, {PlaceKind::Smb, R}},
         "SMB cannot carry this name"},
        {"names that differ in case only",
         {"Photo.JPG", "photo.jpg"},
         {"Photo.JPG", "photo.jpg"},
         {{PlaceKind::Ftp, A}, {PlaceKind::Sftp, A}, {PlaceKind::Smb, R}},
         "would be written under one name"},
        {"one name from two folders",
         {"a/Отчёт 📄.txt", "b/Отчёт 📄.txt"},
         {"a/Отчёт 📄.txt", "b/Отчёт 📄.txt"},
         {{PlaceKind::Ftp, R}, {PlaceKind::Sftp, R}, {PlaceKind::Smb, R}},
         "would be written under one name"},
        {"case only inside a moved folder",
         {"pics/Photo.JPG", "pics/photo.jpg", "pics/other.png"},
         {"pics"},
         {{PlaceKind::Ftp, A}, {PlaceKind::Sftp, A}, {PlaceKind::Smb, R}},
         "would be written under one name"},
        {"a name a share cannot carry",
         {"a:b.txt", "plain.txt"},
         {"a:b.txt", "plain.txt"},
         {{PlaceKind::Smb, R}},
         "is not valid on an SMB share"},
        {"a line break in an FTP command",
         {"line\nbreak.txt", "plain.txt"},
         {"line\nbreak.txt", "plain.txt"},
         {{PlaceKind::Ftp, R}},
         "cannot be sent to an FTP server"},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const Place* to : servers()) {
            auto expected = c.expect.find(to->kind);
            if (expected == c.expect.end()) continue;
            SCOPED_TRACE(std::string(c.what) + " → " + to->name);
            const std::string tag = "names" + std::to_string(n++);
            const std::string from = local_root() + "/" + tag;
            std::map<std::string, std::string> sums;  // relative path → sha256
            unsigned seed = 1;
            for (const std::string& f : c.files) {
                write_file(from + "/" + f, test::bytes_of(50'000 + seed, seed));
                ++seed;
                sums[f] = sha256sum(from + "/" + f);
            }
            std::vector<std::string> sources;
            for (const std::string& top : c.tops) sources.push_back(from + "/" + top);
            to->put(tag, std::nullopt);
            const std::string there = to->disk_root + "/" + tag;

            const auto run = test::run_job(places->services(), MoveJob{sources, to->url(tag), true});
            if (expected->second == Expect::Refused) {
                ASSERT_FALSE(run.outcome.ok()) << *run.outcome;
                EXPECT_NE(test::english(run.outcome.error()).find(c.refusal), std::string::npos) << test::english(run.outcome.error());
                for (const auto& [f, sum] : sums) EXPECT_EQ(sha256sum(from + "/" + f), sum) << "source " << f;
                EXPECT_EQ(names_in(there), std::set<std::string>{}) << "something was sent";
                continue;
            }
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            EXPECT_EQ(test::english(*run.outcome), c.tops.size() == 1 ? "Moved: 1 item" : "Moved: 2 items");
            for (const auto& [f, sum] : sums) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(from + "/" + f))) << "source " << f << " stayed";
                EXPECT_EQ(sha256sum(there + "/" + f), sum) << "target " << f;
            }
            std::set<std::string> tops(c.tops.begin(), c.tops.end());
            EXPECT_EQ(names_in(there), tops);
            // Each item can be moved back: its target is reached by its bytes.
            std::vector<UndoRecord> undo;
            for (const std::string& top : c.tops) undo.push_back({from + "/" + top, to->url(tag + "/" + top)});
            EXPECT_EQ(run.undo, undo);
        }
    }
}

// Two names that differ in case alone meet on a local disk that ignores case
// (a FAT or exFAT stick) as they do on a share: a move with overwrite of
// both, from this machine or from a server, is refused before anything is
// written and deletes no source; on a disk that keeps case both arrive.
TEST_F(ServerTargets, NamesThatDifferInCaseAloneMeetOnALocalDiskThatIgnoresCase) {
    CaseBlindDisk stick(local_root() + "/stick-disk");
    if (!stick.mounted()) GTEST_SKIP() << "no exFAT disk can be mounted here (needs root, a loop device and FUSE)";
    const Place* sftp = places->find(PlaceKind::Sftp);
    int n = 0;
    auto local_pair = [&](const std::string& tag) {
        const std::string from = local_root() + "/" + tag;
        write_file(from + "/Photo.JPG", test::bytes_of(40'000, 1));
        write_file(from + "/photo.jpg", test::bytes_of(40'001, 2));
        return std::vector<std::string>{from + "/Photo.JPG", from + "/photo.jpg"};
    };
    for (const bool blind : {true, false}) {
        for (const bool from_server : {false, true}) {
            if (from_server && !sftp) continue;
            const std::string tag = "case-stick" + std::to_string(n++);
            SCOPED_TRACE(tag + (blind ? " onto the exFAT disk" : " onto a disk that keeps case") +
                         (from_server ? " from SFTP" : " from this machine"));
            std::vector<std::string> sources;
            std::map<std::string, std::string> sums;  // source disk path → sha256
            if (from_server) {
                sftp->put(tag + "/Photo.JPG", test::bytes_of(40'000, 1));
                sftp->put(tag + "/photo.jpg", test::bytes_of(40'001, 2));
                for (const char* name : {"Photo.JPG", "photo.jpg"}) {
                    sources.push_back(sftp->url(tag + "/" + name));
                    const std::string on_disk = sftp->disk_root + "/" + tag + "/" + name;
                    sums[on_disk] = sha256sum(on_disk);
                }
            } else {
                sources = local_pair(tag);
                for (const std::string& s : sources) sums[s] = sha256sum(s);
            }
            std::map<std::string, std::string> expected_sums;  // name → sha256
            for (const auto& [path, sum] : sums) expected_sums[fs::path(path).filename().string()] = sum;
            const std::string to = (blind ? stick.root() : local_root()) + "/" + tag + "-to";
            fs::create_directories(to);
            const auto run = test::run_job(places->services(), MoveJob{sources, to, true});
            if (blind) {
                ASSERT_FALSE(run.outcome.ok());
                EXPECT_NE(test::english(run.outcome.error()).find("would be written under one name"), std::string::npos)
                    << test::english(run.outcome.error());
                EXPECT_EQ(names_in(to), std::set<std::string>{}) << "something was written, or the probe was left";
                for (const auto& [path, sum] : sums) EXPECT_EQ(sha256sum(path), sum) << "source " << path;
            } else {
                ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
                EXPECT_EQ(names_in(to), (std::set<std::string>{"Photo.JPG", "photo.jpg"}));
                EXPECT_EQ(sha256sum(to + "/Photo.JPG"), expected_sums.at("Photo.JPG"));
                EXPECT_EQ(sha256sum(to + "/photo.jpg"), expected_sums.at("photo.jpg"));
            }
        }
    }
    // Inside a moved folder the names meet the same way: the move from this
    // machine's disk to the stick copies, finds the second name taken by the
    // first file, stops, and leaves the folder where it was.
    const std::string from = local_root() + "/case-stick-folder/pics";
    write_file(from + "/Photo.JPG", test::bytes_of(1'000, 3));
    write_file(from + "/photo.jpg", test::bytes_of(1'001, 4));
    const std::string sum_upper = sha256sum(from + "/Photo.JPG"), sum_lower = sha256sum(from + "/photo.jpg");
    const auto run = test::run_job(places->services(), MoveJob{{from}, stick.root() + "/folder-to", true});
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_NE(test::english(run.outcome.error()).find("would be written under one name"), std::string::npos)
        << test::english(run.outcome.error());
    EXPECT_EQ(sha256sum(from + "/Photo.JPG"), sum_upper);
    EXPECT_EQ(sha256sum(from + "/photo.jpg"), sum_lower);
    EXPECT_FALSE(fs::exists(stick.root() + "/folder-to/pics"));
}


// "aliasdir -> realdir" given as the destination is the folder it leads to;
// a link to a file given so is refused. Neither link is ever replaced by the
// upload.
TEST_F(ServerTargets, AServerLinkGivenAsTheDestinationIsNeverReplacedByAFile) {
    const Place* ftp = places->find(PlaceKind::Ftp);
    const std::string root = ftp->disk_root + "/links";
    fs::create_directories(root + "/realdir");
    fs::create_directory_symlink("realdir", root + "/aliasdir");
    write_file(root + "/real.txt", "the real file");
    fs::create_symlink("real.txt", root + "/aliasfile");
    const std::string source = local_root() + "/links-src/upload 📦.bin";
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        write_file(source, test::bytes_of(80'000, move ? 7 : 8));
        const std::string sum = sha256sum(source);
        const JobKind into_link = move ? JobKind(MoveJob{{source}, ftp->url("links/aliasdir"), true})
                                       : JobKind(CopyJob{{source}, ftp->url("links/aliasdir"), true});
        const auto run = test::run_job(places->services(), into_link);
        ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
        EXPECT_EQ(test::english(*run.outcome), move ? "Moved: 1 item" : "Copied: 1 item");
        EXPECT_TRUE(fs::is_symlink(root + "/aliasdir"));
        EXPECT_EQ(sha256sum(root + "/realdir/upload 📦.bin"), sum);
        EXPECT_EQ(fs::exists(source), !move);
    }
    write_file(source, test::bytes_of(90'000, 9));
    const std::string sum = sha256sum(source);
    const std::string real_sum = sha256sum(root + "/real.txt");
    for (const JobKind& job : {JobKind(CopyJob{{source}, ftp->url("links/aliasfile"), true}),
                               JobKind(MoveJob{{source}, ftp->url("links/aliasfile"), true})}) {
        const auto run = test::run_job(places->services(), job);
        ASSERT_FALSE(run.outcome.ok()) << *run.outcome;
        EXPECT_NE(test::english(run.outcome.error()).find("“aliasfile” is a link on the server; it was not replaced"),
                  std::string::npos)
            << test::english(run.outcome.error());
        EXPECT_TRUE(fs::is_symlink(root + "/aliasfile"));
        EXPECT_EQ(sha256sum(root + "/real.txt"), real_sum);
        EXPECT_EQ(sha256sum(source), sum);
    }
    EXPECT_EQ(names_in(root), (std::set<std::string>{"aliasdir", "aliasfile", "real.txt", "realdir"}));
}

// Temporary files of ours that nothing wrote to for long (an upload that a
// killed program or a dead server left) go with the first upload into their
// folder, on every protocol, whatever form of temporary name: young ones (an
// upload may be running) and names not ours stay.
TEST_F(ServerTargets, TheFirstUploadIntoAFolderSweepsWhatDeadUploadsLeft) {
    struct Leftover {
        const char* name;
        bool old, swept;
    };
    const std::vector<Leftover> leftovers{
        {".фото 😀.jpg.0123abcd.part", true, true},
        {".report.pdf.varnwick-ab12CD.tmp", true, true},
        {".89abcdef.part", true, true},
        {".young.txt.0123abce.part", false, false},
        {".young.txt.varnwick-xy34zw.tmp", false, false},
        {".notes.part", true, false},
        {"visible.varnwick-ab12cd.tmp", true, false},
        {".old.txt.0123abcd.old", true, false},
    };
    const std::string source = local_root() + "/sweep-src/new 🆕.txt";
    write_file(source, test::bytes_of(20'000, 4));
    for (const Place* to : servers()) {
        SCOPED_TRACE(to->name);
        const std::string folder = to->disk_root + "/sweep-" + to->name;
        for (const Leftover& l : leftovers) {
            write_file(folder + "/" + l.name, "left");
            if (l.old) make_old(folder + "/" + l.name, std::chrono::minutes(60));
        }
        const auto run = test::run_job(places->services(), CopyJob{{source}, to->url("sweep-" + to->name), false});
        ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
        EXPECT_EQ(sha256sum(folder + "/new 🆕.txt"), sha256sum(source));
        for (const Leftover& l : leftovers) EXPECT_EQ(fs::exists(folder + "/" + l.name), !l.swept) << l.name;
    }
}

// A file a share marks read-only is refused by an overwrite, naming it, and
// stays as it was; a file that may be written is replaced.
TEST_F(ServerTargets, AReadOnlyFileOnAShareIsNeverReplacedSilently) {
    const Place* smb = places->find(PlaceKind::Smb);
    if (!smb) GTEST_SKIP() << "no smbd here";
    const std::string there = smb->disk_root + "/modes";
    write_file(there + "/locked 🔒.txt", "locked content");
    ::chmod((there + "/locked 🔒.txt").c_str(), 0444);
    // The mark a share's users set (Samba keeps it beside the file).
    const std::string marked = testing::run_output(
        {"smbclient", "//127.0.0.1/photos", "-p", std::to_string(places->smb()->port()), "-U",
         std::string(testing::kSmbUser) + "%" + testing::kSmbPassword, "-c", "setmode \"modes/locked 🔒.txt\" +r"});
    ASSERT_EQ(marked.find("NT_STATUS"), std::string::npos) << marked;
    write_file(there + "/open.txt", "open content");
    const std::string from = local_root() + "/modes-src";
    write_file(from + "/locked 🔒.txt", test::bytes_of(30'000, 5));
    write_file(from + "/open.txt", test::bytes_of(30'000, 6));
    const std::string locked_sum = sha256sum(there + "/locked 🔒.txt");
    for (const JobKind& job : {JobKind(CopyJob{{from + "/locked 🔒.txt"}, smb->url("modes"), true}),
                               JobKind(MoveJob{{from + "/locked 🔒.txt"}, smb->url("modes"), true})}) {
        const auto run = test::run_job(places->services(), job);
        ASSERT_FALSE(run.outcome.ok()) << *run.outcome;
        EXPECT_NE(test::english(run.outcome.error()).find("“locked 🔒.txt” is read-only; it was not replaced"), std::string::npos)
            << test::english(run.outcome.error());
        EXPECT_EQ(sha256sum(there + "/locked 🔒.txt"), locked_sum);
        EXPECT_EQ(mode_of(there + "/locked 🔒.txt"), 0444u);
        EXPECT_TRUE(fs::exists(from + "/locked 🔒.txt"));
    }
    const std::string open_sum = sha256sum(from + "/open.txt");
    const auto run = test::run_job(places->services(), CopyJob{{from + "/open.txt"}, smb->url("modes"), true});
    ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
    EXPECT_EQ(sha256sum(there + "/open.txt"), open_sum);
    EXPECT_EQ(names_in(there), (std::set<std::string>{"locked 🔒.txt", "open.txt"}));
}

// Servers that refuse every rename: vsftpd with RNFR and RNTO denied, an
// sftp-server without "rename" and "posix-rename@openssh.com". An overwrite
// there fails with the old file intact and no temporary file left, and a
// move keeps its source.
TEST(ServerRenameRefusals, OverwriteWhereRenamesAreRefusedKeepsTheOldFile) {
    test::TempFolder scratch("norename");
    FileServices services = fs_services_create(RepaintNotifier());
    const std::string source = scratch.path() + "/local/doc.txt";
    write_file(source, test::bytes_of(60'000, 3));
    const std::string source_sum = sha256sum(source);
    struct Server {
        std::string name, folder, url;
    };
    std::vector<Server> servers;

    testing::VsftpdOptions ftp_options;
    ftp_options.denied_commands = "RNFR,RNTO";
    fs::create_directories(scratch.path() + "/ftp");
    testing::Vsftpd ftp(scratch.path() + "/ftp", ftp_options);
    auto start = ftp_connect(ftp.server(), std::nullopt);
    ASSERT_TRUE(start) << test::english(connect_error_text(start.error()));
    const std::string start_path = parse_remote_location(*start)->path;
    servers.push_back(
        {"ftp", ftp.root(), remote_url_with_path(ftp.server(), (start_path == "/" ? "" : start_path) + "/doc.txt")});

    testing::SshdOptions ssh_options;
    ssh_options.denied_requests = "posix-rename,rename";
    testing::Sshd sshd(ssh_options);
    bool sftp = false;
    if (sshd.available()) {
        SftpLogin login;
        login.key_file = sshd.client_key();
        auto first = sftp_connect(sshd.key_server(), login, std::nullopt);
        if (!first && std::holds_alternative<UnknownHostKey>(first.error())) {
            first = sftp_connect(sshd.key_server(), login, std::get<UnknownHostKey>(first.error()).fingerprint);
        }
        sftp = first.ok();
        if (sftp) {
            servers.push_back(
                {"sftp", sshd.files(), remote_url_with_path(sshd.key_server(), sshd.files() + "/doc.txt")});
        }
    }

    for (const Server& s : servers) {
        SCOPED_TRACE(s.name);
        write_file(s.folder + "/doc.txt", "the old content");
        const std::string old_sum = sha256sum(s.folder + "/doc.txt");
        for (const JobKind& job : {JobKind(CopyJob{{source}, s.url, true}), JobKind(MoveJob{{source}, s.url, true})}) {
            const auto run = test::run_job(services, job);
            ASSERT_FALSE(run.outcome.ok()) << *run.outcome;
            EXPECT_NE(test::english(run.outcome.error()).find("the old file was kept"), std::string::npos)
                << test::english(run.outcome.error());
            EXPECT_EQ(sha256sum(s.folder + "/doc.txt"), old_sum);
            EXPECT_EQ(names_in(s.folder), std::set<std::string>{"doc.txt"});
            EXPECT_EQ(sha256sum(source), source_sum);
        }
    }
    if (sftp) sftp_disconnect(sshd.key_server());
}

// A server folder that holds a name whose bytes are not UTF-8 (CP1251
// "Отчёт.doc" from an old disk) lists as a pane lists it, beside UTF-8 names;
// each row is reached by the bytes on the server's disk and shown readably,
// and opening, download, upload, a move (and its undo) and a delete act on
// exactly that file. A folder so named opens, takes uploads, downloads
// whole and goes. vsftpd lists in the Unix form, pure-ftpd with MLSD.
TEST_F(ServerTargets, NamesThatAreNotUtf8ListAndActByTheirBytes) {
    struct Server {
        std::string name, disk_root;
        std::function<std::string(const std::string&)> url;
    };
    std::vector<Server> keeping_bytes;
    for (const Place* p : servers()) {
        if (p->kind != PlaceKind::Smb) keeping_bytes.push_back({p->name, p->disk_root, p->url});
    }
    std::optional<testing::PureFtpd> pure;
    pure.emplace(places->scratch() + "/pure");
    if (pure->available() && ftp_connect(pure->server(), std::string("secret"))) {
        const RemoteServer server = pure->server();
        keeping_bytes.push_back({"pure-ftpd", pure->root(),
                                 [server](const std::string& rel) { return remote_url_with_path(server, "/" + rel); }});
    }
    const std::string cp1251_folder = "\xCF\xE0\xEF\xEA\xE0";  // "Папка"
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"CP1251 bytes", "\xCE\xF2\xF7\xB8\xF2.doc"},  // "Отчёт.doc"
        {"UTF-8 with an emoji", "Отчёт 📄.txt"},
        {"a lone 0xFF", "a\xff.bin"},
    };
    const FsProvider& files = *places->services().files;
    for (const Server& to : keeping_bytes) {
        SCOPED_TRACE(to.name);
        const std::string tag = "raw-" + to.name, moved_tag = "raw-moved-" + to.name;
        const std::string there = to.disk_root + "/" + tag, moved_there = to.disk_root + "/" + moved_tag;
        const std::string down = local_root() + "/" + tag;
        std::set<std::string> expected{cp1251_folder};
        unsigned seed = 20;
        for (const Case& c : cases) {
            write_file(there + "/" + c.name, test::bytes_of(70'000 + seed, seed));
            ++seed;
            expected.insert(c.name);
        }
        write_file(there + "/" + cp1251_folder + "/inner.bin", "inside");
        fs::create_directories(moved_there);
        fs::create_directories(down);
        // pure-ftpd's sessions run as "nobody".
        for (const std::string& folder : {there, there + "/" + cp1251_folder, moved_there})
            fs::permissions(folder, fs::perms::all);

        auto listed = files.list_folder(to.url(tag), CancelFlag(), true);
        ASSERT_TRUE(listed) << test::english(listed.error());
        const std::string prefix = to.url(tag) + "/";
        std::map<std::string, FileEntry> rows;  // the raw name each row is reached by → the row
        for (const FileEntry& e : *listed) {
            ASSERT_EQ(e.os_name.substr(0, prefix.size()), prefix);
            rows[e.os_name.substr(prefix.size())] = e;
        }
        std::set<std::string> raw_names;
        for (const auto& [raw, e] : rows) {
            raw_names.insert(raw);
            EXPECT_EQ(e.name, to_valid_utf8(raw));
        }
        EXPECT_EQ(raw_names, names_in(there)) << "the server folder's own listing";
        ASSERT_EQ(raw_names, expected);
        const FileEntry folder = rows.at(cp1251_folder);
        EXPECT_TRUE(folder.is_dir);
        EXPECT_EQ(files.check_folder(folder.os_name), std::nullopt);

        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const FileEntry& row = rows.at(c.name);
            const std::string on_disk = there + "/" + c.name;
            const std::string sum = sha256sum(on_disk);
            auto read = xfer_read_file(row.os_name, 1 << 20);  // what the viewer reads
            ASSERT_TRUE(read) << test::english(read.error());
            std::ifstream disk(on_disk, std::ios::binary);
            EXPECT_EQ(std::string(read->bytes.begin(), read->bytes.end()),
                      std::string(std::istreambuf_iterator<char>(disk), {}));

            auto run = test::run_job(places->services(), CopyJob{{row.os_name}, down});
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            EXPECT_EQ(sha256sum(down + "/" + c.name), sum) << "download";

            run = test::run_job(places->services(), CopyJob{{down + "/" + c.name}, folder.os_name});
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            EXPECT_EQ(sha256sum(there + "/" + cp1251_folder + "/" + c.name), sum) << "upload into the folder";

            run = test::run_job(places->services(), MoveJob{{row.os_name}, to.url(moved_tag)});
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            EXPECT_FALSE(fs::exists(on_disk));
            EXPECT_EQ(names_in(moved_there), std::set<std::string>{c.name});
            EXPECT_EQ(sha256sum(moved_there + "/" + c.name), sum) << "moved";
            ASSERT_EQ(run.undo, (std::vector<UndoRecord>{{row.os_name, to.url(moved_tag) + "/" + c.name}}));
            run = test::run_job(places->services(), undo_move_job_of(run.undo));
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            EXPECT_EQ(sha256sum(on_disk), sum) << "moved back";
            EXPECT_EQ(names_in(moved_there), std::set<std::string>{});

            run = test::run_job(places->services(), DeleteJob{{row.os_name}});
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            expected.erase(c.name);
            EXPECT_EQ(names_in(there), expected) << "deleted that file alone";
        }

        std::set<std::string> inside{"inner.bin"};
        for (const Case& c : cases) inside.insert(c.name);
        auto entered = files.list_folder(folder.os_name, CancelFlag(), true);
        ASSERT_TRUE(entered) << test::english(entered.error());
        std::set<std::string> entered_names;
        for (const FileEntry& e : *entered) entered_names.insert(e.os_name.substr(folder.os_name.size() + 1));
        EXPECT_EQ(entered_names, inside);
        auto run = test::run_job(places->services(), CopyJob{{folder.os_name}, down});
        ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
        EXPECT_EQ(names_in(down + "/" + cp1251_folder), inside);
        for (const std::string& name : inside) {
            EXPECT_EQ(sha256sum(down + "/" + cp1251_folder + "/" + name),
                      sha256sum(there + "/" + cp1251_folder + "/" + name));
        }
        run = test::run_job(places->services(), DeleteJob{{folder.os_name}});
        ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
        EXPECT_EQ(names_in(there), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace varnwick
