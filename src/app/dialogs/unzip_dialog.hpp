#pragma once
// The extract dialog: where the archives chosen in a pane are unpacked,
// whether each goes into a folder of its own, and whether existing files are
// replaced. Confirming queues one Extract job per archive.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/job.hpp"

namespace varnwick {

struct App;
struct DialogKeys;
enum class DialogEnding;

struct UnzipDialog {
    std::vector<std::string> sources;  // archive files, in pane order
    std::string destination;           // as shown and edited
    bool own_folder = true;
    bool overwrite = false;
    bool focus_request = true;
    // The field has not held the keyboard focus yet; until then it counts as
    // focused for Enter.
    bool focus_pending = true;
};

// The paths that name archive files (ZIP, 7z, RAR, tar.gz), existing as files.
std::vector<std::string> archive_targets(const std::vector<std::string>& paths);

// The folder an archive is unpacked into: its name without the last
// extension, less a ".tar" left before ".gz"; "Archive" when that is no
// valid file name.
std::string archive_folder_name(const std::string& archive);

struct UnzipLook {
    std::string heading;
    std::string own_folder_text;
};
UnzipLook unzip_look(const UnzipDialog& dialog);

// The jobs a confirmation queues, or the refusal that keeps the dialog open.
// A relative destination starts from `active_folder`.
std::variant<std::vector<ExtractJob>, std::string> unzip_answer(const UnzipDialog& dialog,
                                                                const std::string& active_folder);

DialogEnding unzip_dialog_frame(App& app, UnzipDialog& dialog, const DialogKeys& keys);

}  // namespace varnwick
