/*
 * Clears a tab's quick filter when it would hide a new item, and classifies a tab's location by a
 * chain of exclusions that ends with the caller's archive check.
 */
#include "app/panes/pane_helpers.hpp"

#include "domain/name_filter.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"

namespace varnwick {

void panel_reveal_new_item(Panel& tab, const std::string& name) {
    if (!tab.filter_text.empty()) {
        const FileEntry entry = entry_from_info(name, name, path_join(tab.location, name), EntryInfo{});
        const NameFilterResult f = name_filter_new(tab.filter_text, tab.filter_regex, tab.filter_case_sensitive);
        // A filter that doesn't compile is left as it is. Refiltering comes before the focus call
        // below, so the cursor is placed in the list that shows the item.
        if (!f.error && !name_filter_matches(f.filter, entry)) {
            tab.filter_text.clear();
            panel_refilter(tab);
        }
    }
    tab.selection.clear();
    panel_focus_name(tab, name);
}

bool panel_is_local_or_ultimate_folder(const Panel& tab, const FolderChecks& checks) {
    if (tab.paths || tab.location.empty()) return false;
    const ClassifiedPlace place = classify_place(tab.location);
    if (const auto& remote = place.remote) {
        // An FTP place is settled here; the checks for local paths below don't apply to it.
        return remote->server.protocol == RemoteProtocol::Ftp && remote->path != "/" && checks.ftp_has_ultimate &&
               checks.ftp_has_ultimate(remote->server);
    }
    if (!path_is_absolute(tab.location)) return false;
    if (place.kind == LocationKind::FtpDiskImage || place.where == PlaceClass::SmbServer) return false;
    return !(checks.inside_archive && checks.inside_archive(tab.location));
}

}  // namespace varnwick
