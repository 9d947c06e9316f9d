/*
 * Builds command values, tells their names and payload kinds, and compares them. A table indexed
 * by the command number holds the name and payload kind; the constructor from a bare id uses that
 * kind to choose a default payload, while the named factories put in a real one. The accessors
 * look at which variant alternative is held, not at the id, so both have to agree from
 * construction on. Equality checks id and alternative first and then the contents.
 */
#include "domain/command.hpp"

#include <array>
#include <cassert>

#include "domain/path_text.hpp"

namespace varnwick {

Command::Command(const Command&) = default;
Command& Command::operator=(const Command&) = default;
// The noexcept moves let a std::vector of commands move its elements when it grows; without the
// promise it would copy them, strings and paths included.
Command::Command(Command&&) noexcept = default;
Command& Command::operator=(Command&&) noexcept = default;
Command::~Command() = default;
namespace {

// One table row. Its position ties it to a command, as no id is stored.
struct CommandInfo {
    std::string_view name;
    PayloadKind payload;
};

// The rows must follow the numbering of CommandId exactly: Zip is 16 and so stands in the
// seventeenth row, and None, 83, comes last. A surplus row fails to compile, but a forgotten one
// would shift the rows after it and leave an empty name at the end.
constexpr std::array<CommandInfo, command_id_count + 1> kCommands = {{
    {"Checksum", PayloadKind::Path},
    {"Help", PayloadKind::None},
    {"About", PayloadKind::None},
    {"Changelog", PayloadKind::None},
    {"Rename", PayloadKind::None},
    {"View", PayloadKind::None},
    {"Edit", PayloadKind::None},
    {"EditBuiltin", PayloadKind::None},
    {"Copy", PayloadKind::None},
    {"Move", PayloadKind::None},
    {"CopyToClipboard", PayloadKind::None},
    {"Cut", PayloadKind::None},
    {"Paste", PayloadKind::None},
    {"NewFolder", PayloadKind::None},
    {"Delete", PayloadKind::None},
    {"DeletePermanently", PayloadKind::None},
    {"Zip", PayloadKind::Format},
    {"Unzip", PayloadKind::None},
    {"ToggleQueue", PayloadKind::None},
    {"AddFavorite", PayloadKind::None},
    {"NewFile", PayloadKind::None},
    {"CreateBlankD64", PayloadKind::None},
    {"WindowsNewMenu", PayloadKind::None},
    {"Quit", PayloadKind::None},
    {"ToggleHidden", PayloadKind::None},
    {"ToggleDual", PayloadKind::None},
    {"ToggleThumbnails", PayloadKind::None},
    {"ToggleQuickView", PayloadKind::None},
    {"OpenSettings", PayloadKind::None},
    {"EditColumns", PayloadKind::Side},
    {"Refresh", PayloadKind::None},
    {"Open", PayloadKind::None},
    {"OtherPane", PayloadKind::None},
    {"FocusSearch", PayloadKind::None},
    {"ClearFilter", PayloadKind::None},
    {"Navigate", PayloadKind::Path},
    {"Back", PayloadKind::None},
    {"Forward", PayloadKind::None},
    {"GoUp", PayloadKind::None},
    {"MoveCursor", PayloadKind::Delta},
    {"CursorHome", PayloadKind::None},
    {"CursorEnd", PayloadKind::None},
    {"Mark", PayloadKind::None},
    {"MarkAndDown", PayloadKind::None},
    {"SelectAll", PayloadKind::None},
    {"SelectByMask", PayloadKind::None},
    {"DeselectByMask", PayloadKind::None},
    {"InvertSelection", PayloadKind::None},
    {"Terminal", PayloadKind::None},
    {"ClearSelection", PayloadKind::None},
    {"NewTab", PayloadKind::None},
    {"CloseTab", PayloadKind::None},
    {"EditPath", PayloadKind::None},
    {"Explorer", PayloadKind::None},
    {"Properties", PayloadKind::None},
    {"FolderProperties", PayloadKind::None},
    {"WindowsMenu", PayloadKind::None},
    {"FolderWindowsMenu", PayloadKind::None},
    {"PlaceWindowsMenu", PayloadKind::Path},
    {"PlaceProperties", PayloadKind::Path},
    {"Eject", PayloadKind::Path},
    {"OpenInNewTab", PayloadKind::Path},
    {"AddFavoritePath", PayloadKind::Path},
    {"AddFolderToFavorites", PayloadKind::None},
    {"Undo", PayloadKind::None},
    {"FindFiles", PayloadKind::None},
    {"FindDuplicates", PayloadKind::None},
    {"MultiRename", PayloadKind::None},
    {"CalculateFolderSizes", PayloadKind::None},
    {"CalculateAllFolderSizes", PayloadKind::None},
    {"CancelFolderSizes", PayloadKind::None},
    {"Connect", PayloadKind::None},
    {"UltimateDialog", PayloadKind::OptionalPath},
    {"UltimateRunCartridge", PayloadKind::EndpointAndPath},
    {"UltimatePlaySid", PayloadKind::EndpointAndPath},
    {"CreateDiskSet", PayloadKind::Paths},
    {"UltimatePaneAction", PayloadKind::EndpointAndAction},
    {"Disconnect", PayloadKind::None},
    {"DisconnectServer", PayloadKind::Path},
    {"TrackServer", PayloadKind::Path},
    {"OpenInOtherPane", PayloadKind::SideAndPath},
    {"Convert", PayloadKind::None},
    {"ToggleRegex", PayloadKind::None},
    {"None", PayloadKind::None},
}};

const CommandInfo& info(CommandId id) {
    const auto i = static_cast<std::size_t>(id);
    // A number past the table falls back to the last row, so an id cast from 200 is named "None"
    // and has no payload.
    return kCommands[i < kCommands.size() ? i : kCommands.size() - 1];
}

}  // namespace

PayloadKind payload_kind(CommandId id) { return info(id).payload; }

std::string_view command_name(CommandId id) { return info(id).name; }

Command::Command(CommandId id) : id_(id) {
    // Each case must store the alternative that the accessors expect for its kind. A bare Navigate
    // has kind Path, so path() points to a default Location instead of giving null. Kind None
    // leaves the variant at std::monostate, its initial state.
    switch (payload_kind(id)) {
        case PayloadKind::Path:
            payload_ = Location{};
            break;
        case PayloadKind::OptionalPath:
            // An optional without a value is still a payload: optional_path() then gives a valid
            // pointer to an empty optional, and null only for other payloads.
            payload_ = std::optional<Location>{};
            break;
        case PayloadKind::Format:
            payload_ = ArchiveFormat::Zip;
            break;
        case PayloadKind::Side:
            // The literal's type picks the alternative. 0u is exactly the unsigned one, just as
            // the delta below is spelled std::int64_t; a plain 0 would be an int, which is
            // neither.
            payload_ = 0u;
            break;
        case PayloadKind::Delta:
            payload_ = std::int64_t{0};
            break;
        case PayloadKind::SideAndPath:
            payload_ = SideAndPath{};
            break;
        case PayloadKind::EndpointAndPath:
            payload_ = EndpointAndPath{};
            break;
        case PayloadKind::Paths:
            payload_ = std::vector<Location>{};
            break;
        case PayloadKind::EndpointAndAction:
            payload_ = EndpointAndAction{};
            break;
        case PayloadKind::None:
            break;
    }
}

// Takes only ids of kind Path, such as Navigate or Eject. OpenInOtherPane and UltimateDialog keep
// their paths in other alternatives and have their own factories. The assert is gone when NDEBUG
// is defined, so callers have to keep to this themselves.
Command Command::with_path(CommandId id, Location path) {
    assert(payload_kind(id) == PayloadKind::Path);
    // Naming the alternative leaves no choice between Location and std::optional<Location>, which
    // can also be made from a path.
    return Command(id, Payload(std::in_place_type<Location>, std::move(path)));
}

Command Command::ultimate_dialog(std::optional<Location> file) {
    return Command(CommandId::UltimateDialog, Payload(std::move(file)));
}

Command Command::zip(ArchiveFormat format) { return Command(CommandId::Zip, Payload(format)); }

// The parameter's type selects the payload here and in move_cursor: unsigned is read back by
// side(), std::int64_t by delta(). Changing either type could land the value in another
// alternative.
Command Command::edit_columns(unsigned side) { return Command(CommandId::EditColumns, Payload(side)); }

Command Command::move_cursor(std::int64_t delta) { return Command(CommandId::MoveCursor, Payload(delta)); }

Command Command::open_in_other_pane(unsigned side, Location path) {
    return Command(CommandId::OpenInOtherPane, Payload(SideAndPath{side, std::move(path)}));
}

// Serves the two ids of kind EndpointAndPath, UltimateRunCartridge and UltimatePlaySid; any other
// id trips the assert.
Command Command::ultimate_file(CommandId id, UltimateEndpointKey endpoint, Location path) {
    assert(payload_kind(id) == PayloadKind::EndpointAndPath);
    return Command(id, Payload(EndpointAndPath{std::move(endpoint), std::move(path)}));
}

Command Command::create_disk_set(std::vector<Location> paths) {
    return Command(CommandId::CreateDiskSet, Payload(std::move(paths)));
}

Command Command::ultimate_pane_action(UltimateEndpointKey endpoint, PaneMenuAction action) {
    return Command(CommandId::UltimatePaneAction, Payload(EndpointAndAction{std::move(endpoint), std::move(action)}));
}

// The pointer leads into this command's own payload, so it must not be used after the command is
// destroyed or assigned to. The optional path is not looked at: an UltimateDialog command gives
// null here even when it has a file.
const Location* Command::path() const {
    if (const auto* p = std::get_if<Location>(&payload_)) return p;
    if (const auto* p = std::get_if<SideAndPath>(&payload_)) return &p->path;
    if (const auto* p = std::get_if<EndpointAndPath>(&payload_)) return &p->path;
    return nullptr;
}

const std::optional<Location>* Command::optional_path() const {
    return std::get_if<std::optional<Location>>(&payload_);
}

std::optional<ArchiveFormat> Command::format() const {
    if (const auto* p = std::get_if<ArchiveFormat>(&payload_)) return *p;
    return std::nullopt;
}

std::optional<unsigned> Command::side() const {
    if (const auto* p = std::get_if<unsigned>(&payload_)) return *p;
    // Side 0 is a real value, the left pane, so callers have to test the optional itself and not
    // the number in it.
    if (const auto* p = std::get_if<SideAndPath>(&payload_)) return p->side;
    return std::nullopt;
}

std::optional<std::int64_t> Command::delta() const {
    if (const auto* p = std::get_if<std::int64_t>(&payload_)) return *p;
    return std::nullopt;
}

const UltimateEndpointKey* Command::endpoint() const {
    if (const auto* p = std::get_if<EndpointAndPath>(&payload_)) return &p->endpoint;
    if (const auto* p = std::get_if<EndpointAndAction>(&payload_)) return &p->endpoint;
    return nullptr;
}

const std::vector<Location>* Command::paths() const { return std::get_if<std::vector<Location>>(&payload_); }

const PaneMenuAction* Command::action() const {
    if (const auto* p = std::get_if<EndpointAndAction>(&payload_)) return &p->action;
    return nullptr;
}

bool operator==(const Command& a, const Command& b) {
    // Comparing the alternatives here is what lets std::get below succeed; on a mismatch it would
    // throw std::bad_variant_access.
    if (a.id_ != b.id_ || a.payload_.index() != b.payload_.index()) return false;
    return std::visit(
        [&b](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b.payload_);
            // Payloads that contain a path are compared through paths_equal, not with ==. The last
            // branch takes the plain values: format, side and delta. A new alternative with a path
            // inside needs its own branch here, or it would end up in that last one.
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, Location>) {
                return paths_equal(x, y);
            } else if constexpr (std::is_same_v<T, std::optional<Location>>) {
                // Two missing files are equal, and a missing one differs from a present one. The
                // order of the tests keeps empty optionals from being dereferenced.
                return x.has_value() == y.has_value() && (!x || paths_equal(*x, *y));
            } else if constexpr (std::is_same_v<T, Command::SideAndPath>) {
                return x.side == y.side && paths_equal(x.path, y.path);
            } else if constexpr (std::is_same_v<T, Command::EndpointAndPath>) {
                return x.endpoint == y.endpoint && paths_equal(x.path, y.path);
            } else if constexpr (std::is_same_v<T, std::vector<Location>>) {
                // The length test keeps y[i] in range. Order counts: the same disks listed in
                // another order make a different command.
                if (x.size() != y.size()) return false;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    if (!paths_equal(x[i], y[i])) return false;
                }
                return true;
            } else if constexpr (std::is_same_v<T, Command::EndpointAndAction>) {
                return x.endpoint == y.endpoint && x.action == y.action;
            } else {
                return x == y;
            }
        },
        a.payload_);
}

}  // namespace varnwick
