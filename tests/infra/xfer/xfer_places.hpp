#pragma once
// Every kind of place a transfer reaches, set up for one test: a local
// folder, a private vsftpd, a private sshd (when this machine can run one
// for the user running the tests), a private smbd when asked for (it takes
// seconds to start), a simulated MTP phone, a ZIP archive, a local D64 image
// and a D64 image on the FTP server. Each place writes and
// reads its files behind our back (the server's own folder on disk, the
// fake device's memory), so what a transfer did is checked from outside.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/queue.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/mtp/mtp_world.hpp"
#include "infra/services/file_services.hpp"
#include "infra/sftp/sshd_peer.hpp"
#include "infra/smb/smb_peer.hpp"
#include "support/message_words.hpp"
#include "support/scratch.hpp"

namespace varnwick::test {

enum class PlaceKind { Local, Ftp, Sftp, Smb, Mtp, Archive, DiskImage, ServerDiskImage };

enum class SmbPlace { Without, With };

struct Place {
    PlaceKind kind;
    std::string name;
    bool writable = true;
    // The location text of a path relative to the place's root.
    std::function<std::string(const std::string&)> url;
    // The bytes of a file, read behind the program's back; nothing when absent.
    std::function<std::optional<std::string>(const std::string&)> read;
    // Whether anything (file or folder) is there.
    std::function<bool(const std::string&)> exists;
    // Puts a file (with its missing folders) or a folder (bytes absent).
    std::function<void(const std::string&, const std::optional<std::string>&)> put;
    // The local folder behind the place, when it has one.
    std::string disk_root;
};

class Places {
public:
    explicit Places(SmbPlace smb = SmbPlace::Without);
    ~Places();
    Places(const Places&) = delete;
    Places& operator=(const Places&) = delete;

    // The places that exist on this machine, in a fixed order.
    const std::vector<Place>& all() const { return places_; }
    const Place* find(PlaceKind kind) const;
    bool sftp_available() const { return sftp_ok_; }
    testing::Vsftpd& ftp() { return *ftp_; }
    testing::Sshd* sshd() { return sshd_.get(); }
    // Nothing when no SMB place was asked for or smbd could not start here.
    testing::SmbPeer* smb() { return smb_.get(); }
    MtpWorld& mtp() { return *mtp_; }
    const std::string& scratch() const { return root_.path(); }
    FileServices& services() { return services_; }

    // The read-only places hold these files (name → bytes): the archive its
    // "tree" folder and "single.bin", the disk images their PRG members.
    std::map<std::string, std::string> archive_files;
    std::map<std::string, std::string> image_files;

private:
    void add_local();
    void add_ftp();
    void add_sftp();
    void add_smb();
    void add_mtp();
    void add_archive();
    void add_images();

    TempFolder root_;
    std::unique_ptr<testing::Vsftpd> ftp_;
    std::string ftp_start_;
    std::unique_ptr<testing::Sshd> sshd_;
    bool sftp_ok_ = false;
    std::unique_ptr<testing::SmbPeer> smb_;
    std::unique_ptr<MtpWorld> mtp_;
    std::vector<Place> places_;
    FileServices services_;
};

// A test suite whose tests share one set of places (servers start once).
class PlacesSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { places = new Places(); }
    static void TearDownTestSuite() {
        delete places;
        places = nullptr;
    }
    static inline Places* places = nullptr;
};

// The same with an SMB share among the places.
class PlacesWithSmbSuite : public PlacesSuite {
protected:
    static void SetUpTestSuite() { places = new Places(SmbPlace::With); }
};

// Runs a job as the program does (validation, route, worker thread) and
// waits for its one Finished message.
struct ServicesJobRun {
    JobOutcome outcome = Message();
    std::vector<UndoRecord> undo;
    std::vector<JobProgressMessage> progress;
};
ServicesJobRun run_job(const FileServices& services, const JobKind& kind);

// Pseudo-random bytes from a seed.
std::string bytes_of(std::size_t size, unsigned seed);

}  // namespace varnwick::test
