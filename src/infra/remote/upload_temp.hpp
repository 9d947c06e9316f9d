#pragma once
// The hidden names an SFTP or SMB upload writes before it replaces its
// target, and the sweep of those that a killed program or a cut connection
// left behind. A server gives no lock to tell a live upload from a dead one:
// a name of ours counts as dead when it is older than a day, or when this
// process failed to remove it.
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

// Removes the temporary files of ours in `folder` that are older than a day
// or were noted as left behind. The first upload into a folder sweeps it;
// later ones sweep again only after a file there was noted.
void upload_temp_sweep(const RemoteHandle& folder);
// Notes a temporary file whose removal failed, for the next sweep.
void upload_temp_left_behind(const RemoteHandle& file);

}  // namespace varnwick
