/*
 * Plans and applies changes to the list of saved connections together with the keyring entries
 * they need. Saving goes through plan_save_connection, run_keyring_steps and apply_save_plan in
 * that order; the plan leaves the list untouched, so a keyring failure can stop the save before
 * the list changes. Profiles can share one keyring key, so a secret is deleted only when no other
 * remembering profile uses it.
 */
#include "app/connect/saved_connections.hpp"

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "domain/unicode_text.hpp"
#include "platform/secret_store.hpp"

namespace varnwick {
namespace {

bool keys_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_equal_ignore_case(a, b);
}

std::string user_of(const SavedConnection& profile) {
    const auto server = remote_server_from_url(profile.address);
    return server ? server->user : std::string();
}

KeyringStep delete_step(std::string_view key) {
    KeyringStep step;
    step.kind = KeyringStep::Kind::Delete;
    step.target = credential_target(key);
    return step;
}

}  // namespace

bool same_endpoint(const SavedConnection& a, const SavedConnection& b) {
    return a.address == b.address && a.ultimate_http_port == b.ultimate_http_port;
}

bool saved_password_in_use(const std::vector<SavedConnection>& list, std::string_view key,
                           std::optional<std::size_t> skip) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        // An empty skip equals no index, so then every profile is considered.
        if (i == skip || !list[i].remember_password) continue;
        if (keys_equal(saved_connection_key(list[i]), key)) return true;
    }
    return false;
}

Result<SavePlan, std::string> plan_save_connection(const std::vector<SavedConnection>& list, const ConnectForm& form) {
    auto profile = connect_form_to_saved(form);
    if (!profile) return std::move(profile).take_error();
    SavePlan plan;
    plan.profile = std::move(profile).value();
    const std::string key = saved_connection_key(plan.profile);

    std::optional<std::size_t> same;
    for (std::size_t i = 0; i < list.size() && !same; ++i) {
        if (same_endpoint(list[i], plan.profile)) same = i;
    }
    // An edited profile may keep its own endpoint but not take that of another. Without a valid
    // edited index, a profile with the same endpoint is replaced, which keeps one profile per
    // endpoint.
    if (form.editing && *form.editing < list.size()) {
        if (same && *same != *form.editing) {
            return std::string(tr("A connection with these endpoint settings already exists"));
        }
        plan.replace = form.editing;
    } else {
        plan.replace = same;
    }

    if (plan.profile.remember_password && !form.password.text.empty()) {
        KeyringStep write;
        write.kind = KeyringStep::Kind::Write;
        write.target = credential_target(key);
        write.user = user_of(plan.profile);
        write.secret.text = form.password.text;
        plan.steps.push_back(std::move(write));
    } else if (!saved_password_in_use(list, key, plan.replace)) {
        plan.steps.push_back(delete_step(key));
    }
    // A changed address can change the key, which would leave the old secret behind. Its deletion
    // comes after the write, so a failed write stops the run with the old secret still in place.
    if (plan.replace) {
        const std::string old_key = saved_connection_key(list[*plan.replace]);
        if (!keys_equal(old_key, key) && !saved_password_in_use(list, old_key, plan.replace)) {
            plan.steps.push_back(delete_step(old_key));
        }
    }
    return plan;
}

std::optional<std::string> run_keyring_steps(std::vector<KeyringStep>& steps) {
    for (auto& step : steps) {
        if (step.kind == KeyringStep::Kind::Write) {
            auto failed = credential_write(step.target, step.user, step.secret.text);
            // Wiped whether or not the write succeeded, so the same steps cannot be run a second
            // time.
            step.secret.clear();
            if (failed) return trf("Could not save the password: {}", word(*failed));
        } else if (auto failed = credential_delete(step.target)) {
            return trf("Could not remove the saved password: {}", word(*failed));
        }
    }
    return std::nullopt;
}

std::size_t apply_save_plan(std::vector<SavedConnection>& list, SavePlan plan) {
    // The index is checked again against the list as it is now; if it is out of range, the profile
    // is appended.
    if (plan.replace && *plan.replace < list.size()) {
        list[*plan.replace] = std::move(plan.profile);
        return *plan.replace;
    }
    list.push_back(std::move(plan.profile));
    return list.size() - 1;
}

// Ask this before removing the profile, while the index still points to it.
std::optional<KeyringStep> removal_keyring_step(const std::vector<SavedConnection>& list, std::size_t index) {
    if (index >= list.size()) return std::nullopt;
    const std::string key = saved_connection_key(list[index]);
    if (saved_password_in_use(list, key, index)) return std::nullopt;
    return delete_step(key);
}

// The index must be inside the list; it is not checked here.
SavedConnection saved_connections_remove(std::vector<SavedConnection>& list, std::size_t index) {
    SavedConnection removed = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
}

std::string connection_deleted_text(const SavedConnection& removed) {
    // Trimming only decides whether the name is blank; a name that is not blank is shown as
    // stored.
    const std::string_view name = trim_unicode_space(removed.name);
    return trf("Connection “{}” deleted", name.empty() ? removed.address : removed.name);
}

}  // namespace varnwick
