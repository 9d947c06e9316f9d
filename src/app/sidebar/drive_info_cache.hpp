#pragma once
// Drive information written by probe threads, read by the interface.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "infra/drives.hpp"

namespace varnwick {

struct DriveInfoCache {
    std::mutex info_lock;
    std::map<std::string, DriveInfo> info;
    std::mutex probing_lock;
    std::set<std::string> probing;
};

}  // namespace varnwick
