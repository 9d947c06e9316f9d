#pragma once
// Every request the user can make, as one value: keys, the F-key bar, menus,
// context menus and notification buttons all build a Command and append it to
// the pending list; only the executor runs it. Equal commands behave equally.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/container_kind.hpp"
#include "domain/remote.hpp"

namespace varnwick {

// The numbering is fixed: other parts of the program refer to commands by it.
enum class CommandId : std::uint8_t {
    Checksum = 0,
    Help,
    About,
    Changelog,
    Rename,
    View,
    Edit,
    EditBuiltin,
    Copy,
    Move,
    CopyToClipboard = 10,
    Cut,
    Paste,
    NewFolder,
    Delete,
    DeletePermanently,
    Zip,
    Unzip,
    ToggleQueue,
    AddFavorite,
    NewFile = 20,
    CreateBlankD64,
    WindowsNewMenu,
    Quit,
    ToggleHidden,
    ToggleDual,
    ToggleThumbnails,
    ToggleQuickView,
    OpenSettings,
    EditColumns,
    Refresh = 30,
    Open,
    OtherPane,
    FocusSearch,
    ClearFilter,
    Navigate,
    Back,
    Forward,
    GoUp,
    MoveCursor,
    CursorHome = 40,
    CursorEnd,
    Mark,
    MarkAndDown,
    SelectAll,
    SelectByMask,
    DeselectByMask,
    InvertSelection,
    Terminal,
    ClearSelection,
    NewTab = 50,
    CloseTab,
    EditPath,
    Explorer,
    Properties,
    FolderProperties,
    WindowsMenu,
    FolderWindowsMenu,
    PlaceWindowsMenu,
    PlaceProperties,
    Eject = 60,
    OpenInNewTab,
    AddFavoritePath,
    AddFolderToFavorites,
    Undo,
    FindFiles,
    FindDuplicates,
    MultiRename,
    CalculateFolderSizes,
    CalculateAllFolderSizes,
    CancelFolderSizes = 70,
    Connect,
    UltimateDialog,
    UltimateRunCartridge,
    UltimatePlaySid,
    CreateDiskSet,
    UltimatePaneAction,
    Disconnect,
    DisconnectServer,
    TrackServer,
    OpenInOtherPane = 80,
    Convert,
    ToggleRegex,
    // No command: an empty slot; never executed.
    None = 83,
};

inline constexpr int command_id_count = 83;

// The server key of a C64 Ultimate connection, laid out like a remote server key.
struct UltimateEndpointKey {
    std::string address;
    std::string second;
    std::uint16_t http_port = 0;
    std::uint8_t flag = 0;
    friend bool operator==(const UltimateEndpointKey&, const UltimateEndpointKey&) = default;
};

// One item of a connected pane's C64 menu: a kind, and a byte or a text for the
// kinds that carry one.
struct PaneMenuAction {
    std::uint8_t kind = 0;
    std::uint8_t value = 0;
    std::string text;
    friend bool operator==(const PaneMenuAction&, const PaneMenuAction&) = default;
};

// What a command carries besides its id.
enum class PayloadKind : std::uint8_t {
    None,
    Path,
    OptionalPath,
    Format,
    Side,
    Delta,
    SideAndPath,
    EndpointAndPath,
    Paths,
    EndpointAndAction,
};
PayloadKind payload_kind(CommandId id);

// The name of the id as the code spells it ("DeletePermanently"), for logs.
std::string_view command_name(CommandId id);

class Command {
public:
    struct SideAndPath {
        unsigned side = 0;
        Location path;
    };
    struct EndpointAndPath {
        UltimateEndpointKey endpoint;
        Location path;
    };
    struct EndpointAndAction {
        UltimateEndpointKey endpoint;
        PaneMenuAction action;
    };

    // The none command.
    Command() = default;
    // Copies, moves and the end are compiled once, with the rest of the command code.
    Command(const Command&);
    Command& operator=(const Command&);
    Command(Command&&) noexcept;
    Command& operator=(Command&&) noexcept;
    ~Command();
    // A command without payload. Ids that need one get a default payload
    // (empty path, ZIP, side 0, delta 0) so that a value is always complete.
    Command(CommandId id);  // NOLINT: a plain id reads naturally where a command is wanted

    static Command with_path(CommandId id, Location path);
    static Command ultimate_dialog(std::optional<Location> file);
    static Command zip(ArchiveFormat format);
    static Command edit_columns(unsigned side);
    static Command move_cursor(std::int64_t delta);
    static Command open_in_other_pane(unsigned side, Location path);
    static Command ultimate_file(CommandId id, UltimateEndpointKey endpoint, Location path);
    static Command create_disk_set(std::vector<Location> paths);
    static Command ultimate_pane_action(UltimateEndpointKey endpoint, PaneMenuAction action);

    CommandId id() const { return id_; }
    bool is_none() const { return id_ == CommandId::None; }

    // Each accessor gives nothing when the command carries another payload.
    const Location* path() const;  // Path, SideAndPath and EndpointAndPath payloads
    const std::optional<Location>* optional_path() const;
    std::optional<ArchiveFormat> format() const;
    std::optional<unsigned> side() const;  // Side and SideAndPath payloads
    std::optional<std::int64_t> delta() const;
    const UltimateEndpointKey* endpoint() const;
    const std::vector<Location>* paths() const;
    const PaneMenuAction* action() const;

    // Same id and equal payload; paths compare component by component.
    friend bool operator==(const Command& a, const Command& b);

private:
    using Payload = std::variant<std::monostate, Location, std::optional<Location>, ArchiveFormat, unsigned,
                                 std::int64_t, SideAndPath, EndpointAndPath, std::vector<Location>, EndpointAndAction>;
    Command(CommandId id, Payload payload) : id_(id), payload_(std::move(payload)) {}

    CommandId id_ = CommandId::None;
    Payload payload_;
};

}  // namespace varnwick
