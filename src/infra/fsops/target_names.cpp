/*
 * Decides each claim in two steps: first by the exact bytes of the name, then by its lower-case
 * form, where a clash counts only if the folder ignores case. The answer about case is asked for
 * once and kept for later claims.
 */
#include "infra/fsops/target_names.hpp"

#include "domain/unicode_text.hpp"
#include "platform/case_blind_folder.hpp"

namespace varnwick {

Error one_target_name_error(std::string_view a, std::string_view b, std::string_view name) {
    return Error(ErrorKind::AlreadyExists,
                 msg("“{}” and “{}” would be written under one name, “{}”; neither was sent", escaped_unprintable(a),
                     escaped_unprintable(b), escaped_unprintable(name)));
}

Error LocalTargetNames::refusal(const Claim& first, std::string_view name, std::string_view shown,
                                std::string_view path) {
    // Two items both shown as "a.txt" could not be told apart in the message, so their paths are
    // used instead.
    const bool same_look = first.shown == shown;
    return one_target_name_error(same_look ? first.path : first.shown, same_look ? path : shown, name);
}

bool LocalTargetNames::folder_ignores_case() {
    if (!ignores_case_) {
        // A folder that cannot be asked is taken to ignore case: refusing two
        // names there loses nothing, writing one over the other would.
        const Result<bool> asked = platform::folder_ignores_case(folder_);
        ignores_case_ = !asked || *asked;
    }
    return *ignores_case_;
}

Status LocalTargetNames::claim(std::string_view name, std::string_view shown, std::string_view path) {
    auto [exact, fresh] = claimed_.try_emplace(std::string(name), Claim{std::string(shown), std::string(path)});
    if (!fresh) {
        if (same_ == SameBytes::LeftToTheJob) return {};
        return refusal(exact->second, name, shown, path);
    }
    auto [folded, first_of_its_letters] =
        folded_.try_emplace(full_lower(name), Claim{std::string(shown), std::string(path)});
    // Where case matters, "A.txt" and "a.txt" both stay in claimed_, while folded_ keeps only the
    // first.
    if (first_of_its_letters || !folder_ignores_case()) return {};
    // The refused name was entered above; taking it out leaves claimed_ with accepted names only.
    claimed_.erase(exact);
    return refusal(folded->second, name, shown, path);
}

}  // namespace varnwick
