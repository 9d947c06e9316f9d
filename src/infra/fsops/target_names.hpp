#pragma once
// The names items of one job get in one local folder, checked before the
// first is written: two items that would end up under one name there (the
// same bytes, or on a disk that ignores case the same letters) are refused
// naming both, so that neither overwrites the other and no move deletes a
// source whose copy another one replaced.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "domain/result.hpp"

namespace varnwick {

// "“{a}” and “{b}” would be written under one name, “{name}”; neither was sent".
Error one_target_name_error(std::string_view a, std::string_view b, std::string_view name);

class LocalTargetNames {
public:
    // A local move or copy leaves the second of two sources with the same
    // name where it is (the job's own rule, counted as skipped): those pass.
    enum class SameBytes { Refused, LeftToTheJob };
    explicit LocalTargetNames(std::string folder, SameBytes same = SameBytes::Refused)
        : folder_(std::move(folder)), same_(same) {}

    // `shown` names the item in a refusal, or its whole `path` where both
    // items would read the same. The folder is asked whether it ignores case
    // only when two names differ in case alone.
    Status claim(std::string_view name, std::string_view shown, std::string_view path);

private:
    struct Claim {
        std::string shown, path;
    };
    static Error refusal(const Claim& first, std::string_view name, std::string_view shown, std::string_view path);
    bool folder_ignores_case();

    std::string folder_;
    SameBytes same_;
    std::optional<bool> ignores_case_;
    std::unordered_map<std::string, Claim> claimed_;  // the name's bytes → the item that claimed it
    std::unordered_map<std::string, Claim> folded_;   // the name in lower case → the first claim
};

}  // namespace varnwick
