#pragma once
// The file and folder pickers: a window of the program's own, drawn inside the
// main window, with the current folder's path, its subfolders (and, for a
// file, the files that match the chosen type), a name field for saving and
// OK / Cancel. The caller keeps the PickerWindow between frames and draws it
// until it reports an outcome. Only local folders are offered.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

enum class PickFileKind : std::uint8_t { ExportSettings, ImportSettings, FreezeCrt, Icon };

// One choice of the file type list: a description and ";"-separated patterns.
struct PickFileType {
    std::string description;
    std::string patterns;
};

struct PickerRow {
    std::string name;  // raw name
    bool folder = false;
};

// How a picker ended: the chosen path, or nothing when it was cancelled.
struct PickerOutcome {
    std::optional<std::string> path;
};

class PickerWindow {
public:
    // Compiled once here, not in every file that holds a picker.
    PickerWindow(const PickerWindow&);
    PickerWindow& operator=(const PickerWindow&);
    PickerWindow(PickerWindow&&) noexcept;
    PickerWindow& operator=(PickerWindow&&) noexcept;
    ~PickerWindow();
    enum class Mode : std::uint8_t { OpenFile, SaveFile, Folder };

    // The settings and cartridge pickers; `save` chooses the save form.
    static PickerWindow pick_file(PickFileKind kind, bool save);
    // A folder; an empty or unusable start folder starts in the home folder.
    static PickerWindow pick_folder(const std::string& start_folder, const std::string& title);
    // A private key file, starting near the current key or in ~/.ssh.
    static PickerWindow pick_private_key_file(const std::optional<std::string>& current_key);

    // Draws one frame as a modal window; the outcome once it closed.
    std::optional<PickerOutcome> draw();

    // What the window does, for the caller and for tests.
    Mode mode() const { return mode_; }
    const std::string& title() const { return title_; }
    const std::string& folder() const { return folder_; }
    const std::vector<PickerRow>& rows() const { return rows_; }
    const std::vector<PickFileType>& file_types() const { return types_; }
    std::size_t type_index() const { return type_index_; }
    const std::string& file_name() const { return file_name_; }
    const std::string& error_text() const { return error_; }
    bool overwrite_question() const { return confirm_overwrite_.has_value(); }

    // Shows another folder; false (and an error text) when it cannot be listed.
    bool open_folder(const std::string& folder);
    // The parent folder; above "/" the list of mounted drives (This PC).
    bool open_parent();
    // This PC: the mounted drives, whose rows name their mount points.
    void open_this_pc();
    bool at_this_pc() const { return folder_.empty(); }
    void set_type_index(std::size_t index);
    void set_file_name(std::string name);
    // A row clicked twice: a folder opens, a file is chosen.
    std::optional<PickerOutcome> activate(const PickerRow& row);
    // The OK button: the outcome, or nothing with an error text or the
    // overwrite question shown.
    std::optional<PickerOutcome> accept();
    // The answer to the overwrite question.
    std::optional<PickerOutcome> answer_overwrite(bool replace);

private:
    PickerWindow(Mode mode, std::string title);
    void relist();
    bool matches_type(const std::string& name) const;

    Mode mode_;
    std::string title_;
    std::vector<PickFileType> types_;
    std::size_t type_index_ = 0;
    std::string default_extension_;
    std::string folder_;
    std::vector<PickerRow> rows_;
    std::string file_name_;
    std::string path_input_;
    std::string error_;
    std::optional<std::string> confirm_overwrite_;
    std::optional<std::size_t> selected_;
    bool focus_name_ = true;
};

// The folder a settings or cartridge picker starts in: the user's documents
// folder when it exists, else the home folder.
std::string picker_documents_folder();
// Where the key picker starts: the current key path when it is a folder, its
// parent when that is a folder, ~/.ssh when it exists, else the home folder.
std::string picker_key_start_folder(const std::optional<std::string>& current_key);
// A name matches one of the ";"-separated patterns ("*" and "?" wildcards).
bool picker_name_matches(const std::string& name, const std::string& patterns);

}  // namespace varnwick
