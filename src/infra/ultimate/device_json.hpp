#pragma once
// Reading the JSON bodies of a C64 Ultimate's replies. The reader is our own
// so that every failure names what did not fit and where, in the same words
// whatever library version is installed; values land in nlohmann::json, whose
// objects are maps sorted by member name (a repeated name: the last wins).
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/result.hpp"

namespace varnwick {

struct DeviceJsonError {
    // The reason followed by " at line {} column {}".
    std::string reason;
    // The body ended inside a value, list, object or text.
    bool ended_early = false;
};

// The envelope every reply has: the device's "errors" list and every other
// member gathered into the data object.
struct DeviceReply {
    std::vector<std::string> errors;
    nlohmann::json data = nlohmann::json::object();
};

Result<DeviceReply, DeviceJsonError> read_device_reply(std::string_view body);

// What a reason text says a JSON value is: "null", "boolean `true`",
// "integer `5`", "floating point `8.0`", "string \"x\"", "sequence", "map".
std::string device_json_unexpected(const nlohmann::json& value);

}  // namespace varnwick
