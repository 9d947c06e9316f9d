/*
 * Turns the outcome of settling interrupted renames into one message and shows it as a toast. The
 * text has up to two parts: how many items got their old name back, kept the new one or are still
 * hidden, then the journals that were refused. When both parts are empty there is no text, and no
 * toast appears.
 */
#include "app/dialogs/rename_recovery_text.hpp"

#include "app/app.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "domain/texts.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

std::string_view refusal_reason(RenameJournalRefusal why) {
    switch (why) {
        case RenameJournalRefusal::OtherOwner:
            return tr("it belongs to another user");
        case RenameJournalRefusal::NotOurs:
            return tr("it was not written for the items of its folder");
    }
    return {};
}

}  // namespace

std::optional<std::string> rename_recovery_text(const RenameRecovery& r) {
    std::string text;
    // One nonzero count is enough. With only kept_new at 2, the text still reports 0 old names
    // given back, then adds the clause for the 2 kept.
    if (r.put_back + r.kept_new + r.hidden > 0) {
        const std::string where =
            r.folders.size() == 1 ? to_valid_utf8(r.folders.front()) : trf("folders: {}", r.folders.size());
        text =
            trf("Interrupted multi-rename undone ({}): old names given back: {}", where, format_item_count(r.put_back));
        if (r.kept_new > 0) {
            text += trf("; kept the new name, the old one is taken: {}", format_item_count(r.kept_new));
        }
        if (r.hidden > 0) {
            text += trf("; still under a temporary name: {}", format_item_count(r.hidden));
        }
    }
    if (!r.refused.empty()) {
        if (!text.empty()) text += "\n";
        // Only the first refused journal is named. With three refused, the text gives the number 3
        // and the path and reason of the first.
        const RefusedRenameJournal& first = r.refused.front();
        text += r.refused.size() == 1 ? trf("A rename journal was not used: {} — {}", to_valid_utf8(first.path),
                                            refusal_reason(first.why))
                                      : trf("Rename journals not used: {} ({} — {})", r.refused.size(),
                                            to_valid_utf8(first.path), refusal_reason(first.why));
    }
    if (text.empty()) return std::nullopt;
    return text;
}

void show_rename_recovery(App& app, const RenameRecovery& recovery) {
    if (auto text = rename_recovery_text(recovery))
        show_toast(app.toast, std::move(*text), recovery.hidden > 0 || !recovery.refused.empty());
}

}  // namespace varnwick
