#pragma once
// New, empty 35-track D64 images: the form's checks, the image built byte by
// byte, and its creation in a local folder (never over an existing name).
#include <cstdint>
#include <string>
#include <vector>

#include "domain/petscii.hpp"
#include "domain/result.hpp"

namespace varnwick {

inline constexpr std::size_t kBlankD64Size = 683 * 256;

struct BlankD64Form {
    std::string file_name;  // ends in ".d64"
    PetsciiName disk_label{};
    PetsciiDiskId disk_id{};
};

// The form's texts checked and converted; the error is the text to show.
Result<BlankD64Form> blank_d64_validate(const std::string& file_name, const std::string& disk_label,
                                        const std::string& disk_id);

std::vector<std::uint8_t> d64_build_blank_image(const BlankD64Form& form);

// Creates the image in `folder`; the new file's path, or the text to show.
Result<std::string> blank_d64_create(const std::string& folder, const std::string& file_name,
                                     const std::string& disk_label, const std::string& disk_id);

}  // namespace varnwick
