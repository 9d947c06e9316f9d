#pragma once
// Saved connection profiles: saving (new or replacing, one profile per
// endpoint), removing, and which keyring secrets that writes or deletes. The
// keyring is slow and may prompt, so a save is planned here on the interface
// thread, its keyring steps run on a worker, and the list changes only after
// they all succeeded.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/connect/connect_form.hpp"
#include "domain/settings.hpp"

namespace varnwick {

struct KeyringStep {
    enum class Kind { Write, Delete } kind = Kind::Delete;
    std::string target;
    std::string user;
    SecretField secret;
};

struct SavePlan {
    SavedConnection profile;
    std::optional<std::size_t> replace;  // else appended
    std::vector<KeyringStep> steps;
};

// Same endpoint: byte-equal addresses and equal Ultimate ports (or none).
bool same_endpoint(const SavedConnection& a, const SavedConnection& b);
// Some profile other than `skip` remembers its password under this key
// (keys compared ignoring ASCII case).
bool saved_password_in_use(const std::vector<SavedConnection>& list, std::string_view key,
                           std::optional<std::size_t> skip);

// The form's validation error, or the duplicate-endpoint refusal.
Result<SavePlan, std::string> plan_save_connection(const std::vector<SavedConnection>& list, const ConnectForm& form);
// Runs the steps in order, stopping at the first failure: its message.
std::optional<std::string> run_keyring_steps(std::vector<KeyringStep>& steps);
// The profile's index after the change.
std::size_t apply_save_plan(std::vector<SavedConnection>& list, SavePlan plan);

// The deletion of the profile's secret, unless another remembering profile
// shares it; nothing when there is nothing to delete.
std::optional<KeyringStep> removal_keyring_step(const std::vector<SavedConnection>& list, std::size_t index);
SavedConnection saved_connections_remove(std::vector<SavedConnection>& list, std::size_t index);
// "Connection “{}” deleted" with the name, or the address for a blank name.
std::string connection_deleted_text(const SavedConnection& removed);

}  // namespace varnwick
