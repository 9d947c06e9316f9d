#pragma once
// The hidden names an upload writes before it replaces its target (SFTP and
// SMB ".{name}.{tag}.part", FTP ".{name}.varnwick-{tag}.tmp"), and the sweep
// of those that a killed program, a dead server or a cut connection left
// behind. A server gives no lock to tell a live upload from a dead one: a
// name of ours is dead when this process wrote it and its upload ended, or
// when nothing wrote to it for longer than any live upload stays silent,
// measured by the server's own clock (the time it gave the file just
// uploaded beside it), since a server's clock and time zone are its own.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "infra/remote/remote_handle.hpp"

namespace varnwick {

// A fresh random tag: eight lower-case hexadecimal digits.
std::string upload_temp_tag();
// ".{name}.{tag}.part", or ".{tag}.part" when that would pass the 255-byte
// name limit.
std::string upload_temp_name(std::string_view name, std::string_view tag);
// Whether a name has the form upload_temp_name gives with such a tag.
bool is_upload_temp_name(std::string_view name);
// Whether a name is a temporary name of ours of either form.
bool is_swept_temp_name(std::string_view name);

// How long a temporary file may go unwritten while its upload still lives.
inline constexpr std::int64_t kUploadTempSilentSeconds = 15 * 60;

// Marks a temporary file of this process as in use while it lives: no
// sweep removes it, whatever its age.
class UploadTempInUse {
public:
    explicit UploadTempInUse(const RemoteHandle& file);
    ~UploadTempInUse();
    UploadTempInUse(const UploadTempInUse&) = delete;
    UploadTempInUse& operator=(const UploadTempInUse&) = delete;

private:
    std::string key_;
};

// After an upload into `folder` completed as `fresh_name`: removes the
// temporary files of ours there that are dead, through the client of the
// folder's protocol. The first upload into a folder sweeps it; later ones
// sweep again only after a file there was noted.
void upload_temp_sweep(const RemoteClient& client, const RemoteHandle& folder, std::string_view fresh_name);
// Notes a folder this process made: there is nothing to sweep in it.
void upload_temp_folder_made(const RemoteHandle& folder);
// Notes a temporary file whose removal failed, for the next sweep.
void upload_temp_left_behind(const RemoteHandle& file);

// The name an old file takes while its replacement is renamed into place on
// a server whose rename does not replace: ".{name}.{tag}.old", or
// ".{tag}.old" past the name limit. Never swept: should the program die at
// that moment, it holds the only copy of the old content.
std::string upload_aside_name(std::string_view name, std::string_view tag);

struct ReplaceSteps {
    // A rename that fails rather than replace; server paths.
    std::function<Status(const std::string& from, const std::string& to)> rename;
    std::function<Status(const std::string& path)> remove;
};
// Puts the complete upload at `temp` in the place of the file `target`
// where a rename does not replace. The old file is renamed aside first,
// which shows that the server lets it be renamed at all, and removed only
// once the new file took its name. On failure the old file is back under
// its name, or the error says where it is; the caller removes `temp`.
Status upload_replace_aside(const std::string& temp, const std::string& target, const ReplaceSteps& steps);

}  // namespace varnwick
