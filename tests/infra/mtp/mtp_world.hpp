#pragma once
// A test's MTP world: a fake backend put in place of libmtp, and a private
// cache folder for the staged and fetched files (checked empty at the end).
// Everything is undone when the world goes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "domain/language.hpp"
#include "fake_mtp_backend.hpp"
#include "infra/mtp/libmtp_backend.hpp"
#include "infra/mtp/mtp_devices.hpp"
#include "support/scratch.hpp"

namespace varnwick::test {

class MtpWorld {
public:
    MtpWorld() : fake(std::make_shared<FakeMtpBackend>()), root_("mtp") {
        if (const char* v = ::getenv("XDG_CACHE_HOME")) saved_cache_ = v;
        ::setenv("XDG_CACHE_HOME", cache().c_str(), 1);
        mtp_set_backend(fake);
    }
    ~MtpWorld() {
        mtp_set_backend(libmtp_backend_new());
        if (saved_cache_)
            ::setenv("XDG_CACHE_HOME", saved_cache_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }
    MtpWorld(const MtpWorld&) = delete;
    MtpWorld& operator=(const MtpWorld&) = delete;

    std::filesystem::path cache() const { return root_ / "cache"; }
    // Staged and fetched files left in the cache folder.
    std::size_t scratch_left() const {
        const auto base = cache() / "varnwick";
        std::error_code ec;
        if (!std::filesystem::exists(base, ec)) return 0;
        std::size_t n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(base, ec);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            ++n;
        return n;
    }

    std::shared_ptr<FakeMtpBackend> fake;

private:
    TempFolder root_;
    std::optional<std::string> saved_cache_;
};

}  // namespace varnwick::test
