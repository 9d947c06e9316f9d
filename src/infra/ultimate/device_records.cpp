/*
 * Turns parsed JSON values into typed records. Each reader lists its record's fields with
 * callbacks that write into the record, and read_struct() matches the JSON against that list and
 * runs them; nested records and lists use the same readers as callbacks. The first problem stops
 * the reading and comes back as a text without a position. finish() then returns either that text
 * or the completed record, so a half-filled one does not get out.
 */
#include "infra/ultimate/device_records.hpp"

#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "infra/ultimate/device_json.hpp"
#include "infra/ultimate/drive_list_record.hpp"

namespace varnwick {
namespace {

using nlohmann::json;
using Problem = std::optional<std::string>;

// For a value of the wrong kind, for example "invalid type: integer `5`, expected a string".
// Values of the right kind but out of range are worded "invalid value" in read_u8().
std::string type_error(const json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", device_json_unexpected(v), expected);
}

Problem read_bool(const json& v, bool& out) {
    if (!v.is_boolean()) return type_error(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

Problem read_text(const json& v, std::string& out) {
    if (!v.is_string()) return type_error(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

Problem read_u8(const json& v, std::uint8_t& out) {
    // Must come before the test below, because is_number_integer() is true for unsigned numbers as
    // well. After it only signed ones remain, which the JSON reader produces for negative integers
    // alone.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > 255) return fmt::format("invalid value: integer `{}`, expected u8", n);
        out = static_cast<std::uint8_t>(n);
        return std::nullopt;
    }
    if (v.is_number_integer()) return fmt::format("invalid value: integer `{}`, expected u8", v.get<std::int64_t>());
    // Floating point numbers are refused even when whole: `8.0` gives "invalid type: floating
    // point `8.0`, expected u8".
    return type_error(v, "u8");
}

// Reads an array through `element`, which fills one item at a time. The first bad element ends it,
// leaving the items before it in `out`; the problem does not say which element it was.
template <class T, class F>
Problem read_list(const json& v, std::vector<T>& out, F&& element) {
    if (!v.is_array()) return type_error(v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
        T item{};
        if (auto p = element(e, item)) return p;
        out.push_back(std::move(item));
    }
    return std::nullopt;
}

Problem read_texts(const json& v, std::vector<std::string>& out) { return read_list(v, out, read_text); }

// A callback that fills an optional, and only once the value was read without a problem. It holds
// a reference to `slot`, so the record must stay in place until read_struct() returns.
template <class T, class F>
auto optional_of(std::optional<T>& slot, F read) {
    return [&slot, read](const json& v) -> Problem {
        T value{};
        if (auto p = read(v, value)) return p;
        slot = std::move(value);
        return std::nullopt;
    };
}

// A callback that reads straight into the field. It too refers to the record, and a list that
// fails midway leaves its first items there.
template <class T, class F>
auto plain(T& slot, F read) {
    return [&slot, read](const json& v) -> Problem { return read(v, slot); };
}

// How a field may be missing. In an object, Required fails when absent, while the other two leave
// the field as it was. Only Optional also accepts null; for the others null goes to the callback,
// and read_text() for one refuses it. In an array that is too short, only Default may be left out.
enum class Presence { Required, Optional, Default };

// `alias` is a second name accepted in objects; when empty it matches nothing. Problems always
// quote `name`.
struct Field {
    std::string_view name;
    std::string_view alias;
    Presence presence;
    std::function<Problem(const json&)> read;
};

// A record from an object (by name, in ascending byte order of the names) or
// from an array (by position, in the order of `fields`).
Problem read_struct(const json& v, std::string_view record, std::string_view length_text,
                    const std::vector<Field>& fields) {
    if (v.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (const auto& [name, member] : v.items()) {
            std::size_t i = 0;
            while (i < fields.size() && fields[i].name != name && (fields[i].alias.empty() || fields[i].alias != name))
                ++i;
            // Unknown members are ignored, so a reply with additional ones still reads.
            if (i == fields.size()) continue;
            // A name and its alias share one mark, so an object holding both "IEC Drive" and
            // "softiec" fails with "duplicate field `IEC Drive`". The mark is set before the null
            // test, so a null member counts as present too.
            if (seen[i]) return fmt::format("duplicate field `{}`", fields[i].name);
            seen[i] = true;
            if (fields[i].presence == Presence::Optional && member.is_null()) continue;
            if (auto p = fields[i].read(member)) return p;
        }
        // Comes after the members were read, so a bad value is reported ahead of a missing field.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!seen[i] && fields[i].presence == Presence::Required)
                return fmt::format("missing field `{}`", fields[i].name);
        return std::nullopt;
    }
    if (v.is_array()) {
        std::size_t n = v.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= n) {
                if (fields[i].presence == Presence::Default) continue;
                // For DriveData, `[true]` stops at the second field: "invalid length 1, expected
                // struct DriveData with 4 elements".
                return fmt::format("invalid length {}, expected {}", i, length_text);
            }
            if (fields[i].presence == Presence::Optional && v[i].is_null()) continue;
            if (auto p = fields[i].read(v[i])) return p;
        }
        // Surplus elements are refused, unlike unknown names in an object, but only after the
        // known positions were read.
        if (n > fields.size()) return fmt::format("invalid length {}, expected fewer elements in array", n);
        return std::nullopt;
    }
    return type_error(v, fmt::format("struct {}", record));
}

Problem drive_data(const json& v, DriveData& d) {
    return read_struct(v, "DriveData", "struct DriveData with 4 elements",
                       {{"enabled", "", Presence::Required, plain(d.enabled, read_bool)},
                        {"bus_id", "", Presence::Optional, optional_of(d.bus_id, read_u8)},
                        {"image_file", "", Presence::Optional, optional_of(d.image_file, read_text)},
                        {"image_path", "", Presence::Optional, optional_of(d.image_path, read_text)}});
}

// Takes any JSON as it is, with no check of its content. Used through optional_of(), where null
// has already been skipped.
Problem raw_value(const json& v, json& out) {
    out = v;
    return std::nullopt;
}

// One entry of the drive list. The two lettered slots are read as DriveData, so a fault inside
// them fails the whole list, while the other two are kept as raw JSON.
Problem slots(const json& v, Slots& s) {
    return read_struct(v, "Slots", "struct Slots with 4 elements",
                       {{"a", "", Presence::Optional, optional_of(s.a, drive_data)},
                        {"b", "", Presence::Optional, optional_of(s.b, drive_data)},
                        {"IEC Drive", "softiec", Presence::Optional, optional_of(s.iec, raw_value)},
                        {"Printer Emulation", "printer", Presence::Optional, optional_of(s.printer, raw_value)}});
}

Problem iec_partition(const json& v, IecPartition& p) {
    return read_struct(v, "IecPartition", "struct IecPartition with 2 elements",
                       {{"id", "", Presence::Required, plain(p.id, read_u8)},
                        {"path", "", Presence::Required, plain(p.path, read_text)}});
}

// Needs only the path. As an object it may carry further members, which are ignored; as an array
// it must have exactly one element.
Problem drive_partition(const json& v, DrivePartition& p) {
    return read_struct(v, "Partition", "struct Partition with 1 element",
                       {{"path", "", Presence::Required, plain(p.path, read_text)}});
}

Problem drive_report(const json& v, DriveReport& r) {
    auto partitions = [&r](const json& p) -> Problem {
        std::vector<DrivePartition> list;
        if (auto e = read_list(p, list, drive_partition)) return e;
        // Assigned only after the whole list was read; an absent or null "partitions" leaves the
        // field untouched.
        r.partitions = std::move(list);
        return std::nullopt;
    };
    return read_struct(v, "Report", "struct Report with 3 elements",
                       {{"image_file", "", Presence::Optional, optional_of(r.image_file, read_text)},
                        {"image_path", "", Presence::Optional, optional_of(r.image_path, read_text)},
                        {"partitions", "", Presence::Optional, partitions}});
}

// `p` is tested first, and the record is moved out only when there is no problem. By then
// read_struct() has returned, so the callbacks that refer to the record are no longer run.
template <class T>
RecordResult<T> finish(Problem p, T&& record) {
    if (p) return std::move(*p);
    return std::move(record);
}

}  // namespace

RecordResult<Version> read_version(const json& value) {
    Version r;
    auto p = read_struct(value, "Version", "struct Version with 1 element",
                         {{"version", "", Presence::Required, plain(r.version, read_text)}});
    return finish(std::move(p), std::move(r));
}

// Product and firmware version may be absent and then keep their initial values, but null is
// refused for them. The three Optional fields accept null.
RecordResult<DeviceInfo> read_device_info(const json& value) {
    DeviceInfo r;
    auto p = read_struct(value, "DeviceInfo", "struct DeviceInfo with 5 elements",
                         {{"product", "", Presence::Default, plain(r.product, read_text)},
                          {"firmware_version", "", Presence::Default, plain(r.firmware_version, read_text)},
                          {"fpga_version", "", Presence::Optional, optional_of(r.fpga_version, read_text)},
                          {"core_version", "", Presence::Optional, optional_of(r.core_version, read_text)},
                          {"git_commit_hash", "", Presence::Optional, optional_of(r.git_commit_hash, read_text)}});
    return finish(std::move(p), std::move(r));
}

RecordResult<DriveList> read_drive_list(const json& value) {
    DriveList r;
    // The chain runs from read_list() over slots() to drive_data(), and a problem at any depth
    // comes back unchanged as the problem of the whole list.
    auto drives = [&r](const json& v) { return read_list(v, r.drives, slots); };
    auto p = read_struct(value, "DriveList", "struct DriveList with 1 element",
                         {{"drives", "", Presence::Required, drives}});
    return finish(std::move(p), std::move(r));
}

// An empty object is accepted, as no field is required. In array form only the last one,
// "partitions", may be left out.
RecordResult<IecStatus> read_iec_status(const json& value) {
    IecStatus r;
    auto partitions = [&r](const json& v) { return read_list(v, r.partitions, iec_partition); };
    auto p = read_struct(value, "IecStatus", "struct IecStatus with 5 elements",
                         {{"enabled", "", Presence::Optional, optional_of(r.enabled, read_bool)},
                          {"bus_id", "", Presence::Optional, optional_of(r.bus_id, read_u8)},
                          {"type", "", Presence::Optional, optional_of(r.type, read_text)},
                          {"last_error", "", Presence::Optional, optional_of(r.last_error, read_text)},
                          {"partitions", "", Presence::Default, partitions}});
    return finish(std::move(p), std::move(r));
}

RecordResult<PrinterStatus> read_printer_status(const json& value) {
    PrinterStatus r;
    auto p = read_struct(value, "PrinterStatus", "struct PrinterStatus with 2 elements",
                         {{"enabled", "", Presence::Optional, optional_of(r.enabled, read_bool)},
                          {"bus_id", "", Presence::Optional, optional_of(r.bus_id, read_u8)}});
    return finish(std::move(p), std::move(r));
}

// Both fields must be there, and "values" must be an array of texts; an empty array is accepted.
RecordResult<JoystickSetting> read_joystick_setting(const json& value) {
    JoystickSetting r;
    auto p = read_struct(value, "JoystickSetting", "struct JoystickSetting with 2 elements",
                         {{"current", "", Presence::Required, plain(r.current, read_text)},
                          {"values", "", Presence::Required, plain(r.values, read_texts)}});
    return finish(std::move(p), std::move(r));
}

RecordResult<DriveReports> read_drive_reports(const json& value) {
    DriveReports r;
    // Here the member names are data, not fixed slots as in read_drive_list(): each name is kept
    // with its report, so none is unknown or skipped. Pairs from one object follow each other in
    // name order, and each list entry keeps its own group.
    auto element = [](const json& v, std::vector<std::pair<std::string, DriveReport>>& out) -> Problem {
        if (!v.is_object()) return type_error(v, "a map");
        for (const auto& [name, member] : v.items()) {
            DriveReport report;
            if (auto p = drive_report(member, report)) return p;
            out.emplace_back(name, std::move(report));
        }
        return std::nullopt;
    };
    auto drives = [&r, &element](const json& v) { return read_list(v, r.drives, element); };
    auto p = read_struct(value, "Drives", "struct Drives with 1 element", {{"drives", "", Presence::Required, drives}});
    return finish(std::move(p), std::move(r));
}

}  // namespace varnwick
