#pragma once
// One modal dialog with a single line of text that asks for a new name, the
// new name of an item, a selection mask, the path of a new archive or a folder
// inside an archive. The purpose decides the header, the first selection and
// what the accepted answer does.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/command.hpp"

namespace varnwick {

struct App;
struct DialogKeys;
struct NameWork;
enum class DialogEnding;

struct SelectByMaskPurpose {
    bool select = true;
};
struct PackPurpose {
    std::vector<std::string> sources;
    ArchiveFormat format = ArchiveFormat::Zip;
};
struct RenamePurpose {
    std::string path;
};
struct RenameInArchivePurpose {
    std::string archive;
    std::string entry;
};
struct NewArchiveFolderPurpose {
    std::string folder;
};
struct NewArchiveFilePurpose {
    std::string folder;
};
struct MoveInArchivePurpose {
    std::string archive;
    std::vector<std::string> members;
};
struct NewFolderPurpose {};
struct NewFilePurpose {};

// The order is fixed: it is the purpose's number.
using InputPurpose =
    std::variant<SelectByMaskPurpose, PackPurpose, RenamePurpose, RenameInArchivePurpose, NewArchiveFolderPurpose,
                 NewArchiveFilePurpose, MoveInArchivePurpose, NewFolderPurpose, NewFilePurpose>;

struct InputDialog {
    std::string title;
    std::string subtitle;
    std::string text;  // untrimmed, as typed
    std::optional<std::string> error;
    InputPurpose purpose;
    bool focus_request = true;
    // The first selection waits until the field has taken the focus; until
    // then the field counts as focused for Enter.
    bool selection_pending = true;
    // A server action under way: the dialog waits for its word.
    std::shared_ptr<NameWork> work;
};

InputDialog input_dialog_open(std::string title, std::string subtitle, std::string text, InputPurpose purpose);

// The first selection, in characters of the text (start, end).
std::pair<std::size_t, std::size_t> input_initial_selection(const InputPurpose& purpose, std::string_view text);

// "zip", "7z", "tar.gz".
std::string_view archive_format_extension(ArchiveFormat format);

// One frame of the dialog. A submission goes to the name validation: accepted
// closes, refused stays open with the refusal under the field. A submission
// wins over Cancel in the same frame. While a server action runs, the buttons
// wait for its word and neither Enter nor Escape acts.
DialogEnding input_dialog_frame(App& app, InputDialog& dialog, const DialogKeys& keys);

}  // namespace varnwick
