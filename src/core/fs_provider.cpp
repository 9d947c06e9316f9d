/*
 * Provides the default sharing listing, which ignores the earlier entries: it lists the folder in
 * full and numbers the items 0, 1, 2 and so on, all positions in `fresh`.
 */
#include "core/fs_provider.hpp"

namespace varnwick {

Result<SharingListing> FsProvider::list_folder_sharing(const Location& location, const CancelFlag& cancel, bool refresh,
                                                       const EarlierEntries&) const {
    auto listed = list_folder(location, cancel, refresh);
    if (!listed) return listed.error();
    SharingListing out;
    out.items.reserve(listed->size());
    for (std::uint32_t i = 0; i < listed->size(); ++i) out.items.push_back(i);
    out.fresh = std::move(*listed);
    return out;
}

}  // namespace varnwick
