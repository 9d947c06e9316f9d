#pragma once
// What the C64 Ultimate windows show of a device: the chooser, the message
// block with its waiting line, drive and printer rows, the device details,
// the machine-action entries and their confirmation window. Drawn from the
// state every frame; they never talk to the device.
#include <functional>
#include <optional>
#include <string>

#include "app/ultimate/ultimate_ui_state.hpp"

namespace varnwick {

// The device chooser; disabled while a task runs or `live_screen_open`.
void ultimate_device_picker(UltimateUiState& state, bool live_screen_open = false);
// A turning arc one text line high, drawn (no glyph needed); the caller
// repaints while it should turn.
void ultimate_spinner();
void ultimate_status_message_block(const UltimateUiState& state);
void ultimate_drive_status_rows(const UltimateStatus& status);
// A scroll area as high as the most its content held, but at most
// `max_height`: what follows it stays right under it, and it does not
// shrink while its content is away for a moment.
void ultimate_capped_area(const char* area_id, float max_height, const std::function<void()>& body);

// The device details as the Information views show them: two framed
// sections, "Drives and peripherals" and "Firmware and versions", 8 points
// apart, in a scroll area as high as they are but at most `max_height`.
void ultimate_device_details_body(const UltimateStatus& status, const char* area_id, float max_height);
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
