#pragma once
// What the C64 Ultimate windows show of a device: the chooser, the message
// block with its waiting line, drive and printer rows, the device details,
// the machine-action entries and their confirmation window. Drawn from the
// state every frame; they never talk to the device.
#include <optional>
#include <string>

#include "infra/ultimate/ultimate_control_task.hpp"

namespace varnwick {

void ultimate_device_picker(UltimateUiState& state);
void ultimate_status_message_block(const UltimateUiState& state);
void ultimate_drive_status_rows(const UltimateStatus& status);
void ultimate_device_details_rows(const UltimateStatus& status);
// "Drive A" / "Drive B" or "{name} ({bus})" and the drive's image.
void ultimate_floppy_row(const UltimateDriveEntry& entry);
// One caption/value row of the status blocks.
void ultimate_label_row(std::string_view caption, std::string_view value, std::string_view hover = {});

// "Press menu button" gives its command at once; the other three only set the
// pending confirmation.
std::optional<UltimateCommand> ultimate_menu_button_items(UltimateUiState& state);

// The confirmation window of a pending machine action; the command once
// confirmed. A close request cancels; Enter confirms.
std::optional<UltimateCommand> ultimate_machine_action_item(UltimateUiState& state, float available_width,
                                                            bool close_requested, bool enter_pressed = false);

// The texts of a confirmation: heading (also the confirming button) and description.
struct MachineConfirmTexts {
    std::string heading;
    std::string description;
};
std::optional<MachineConfirmTexts> machine_confirm_texts(MachineAction action);

// "Waiting for the Ultimate…" and friends for toasts.
std::string ultimate_power_off_unconfirmed_text();

}  // namespace varnwick
