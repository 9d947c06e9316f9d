#pragma once
// The update check's peer: release_server.py on 127.0.0.1 with a private
// CA that the process trusts while the fixture lives. Files written into
// `folder()` are served at "https://127.0.0.1:PORT/<name>".
#include <fstream>
#include <memory>
#include <string>

#include "infra/ftp/ftp_peers.hpp"
#include "support/scratch.hpp"

namespace varnwick::testing {

class ReleaseListingServer {
public:
    ReleaseListingServer()
        : certs_(root_.path()),
          trust_(certs_.ca_file),
          port_(test::free_tcp_port()) {
        std::filesystem::create_directory(root_ / "site");
        daemon_ = std::make_unique<test::Daemon>(
            std::vector<std::string>{"python3", std::string(VARNWICK_SOURCE_DIR) + "/tests/infra/update/release_server.py",
                                     std::to_string(port_), root_ / "site", certs_.cert_file, certs_.key_file},
            root_ / "server.log");
        up_ = daemon_->wait_for_port(port_);
    }

    bool up() const { return up_; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }
    // Serves `body` as `name`.
    void put(const std::string& name, const std::string& body) const {
        std::ofstream(root_ / ("site/" + name), std::ios::binary) << body;
    }
    // A record as the service gives it, with one asset.
    static std::string record(const std::string& tag) {
        return R"({"tag_name":")" + tag + R"(","name":"Varnwick )" + tag +
               R"(","html_url":"https://example.invalid/elsewhere","assets":[{"name":"varnwick-)" + tag +
               R"(-linux-x64.tar.gz","browser_download_url":"https://example.invalid/a"}]})";
    }

private:
    test::TempFolder root_{"release-server"};
    TestCertificates certs_;
    TrustedCa trust_;
    int port_;
    std::unique_ptr<test::Daemon> daemon_;
    bool up_ = false;
};

}  // namespace varnwick::testing
