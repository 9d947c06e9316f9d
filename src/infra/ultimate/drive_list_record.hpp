#pragma once
// The drive list record, apart from the other records: it holds raw JSON
// values, so its header needs the whole JSON library, which the headers the
// interface includes do without.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/ultimate/device_records.hpp"

namespace varnwick {

// One element of the drive list. The IEC drive and printer values are kept
// raw: one that does not read as its record hides that slot alone.
struct Slots {
    std::optional<DriveData> a;
    std::optional<DriveData> b;
    std::optional<nlohmann::json> iec;
    std::optional<nlohmann::json> printer;
};

struct DriveList {
    std::vector<Slots> drives;
};

RecordResult<DriveList> read_drive_list(const nlohmann::json& value);

}  // namespace varnwick
