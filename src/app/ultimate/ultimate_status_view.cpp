/*
 * Draws the parts of the C64 Ultimate windows from an UltimateUiState and the last status read,
 * afresh on each frame. Actions leave here as data: a button returns an UltimateCommand, or sets
 * pending_confirmation, which the confirmation window turns into a command or clears. A change of
 * device drops the old status and messages and sets refresh_request for the caller to act on. Most
 * status lines go through one caption/value row helper, so captions and values line up across the
 * blocks. Failed readings show as "Unavailable" or as a red line, and a missing value is kept
 * apart from a disabled one.
 */
#include "app/ultimate/ultimate_status_view.hpp"

#include <algorithm>
#include <functional>

#include <imgui.h>
#include <fmt/format.h>

#include "app/dialog_frame.hpp"
#include "app/fonts.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/menu.hpp"

namespace varnwick {
namespace {

// Green marks a finished action, amber a power-off that was not confirmed, red an error and also
// the button that confirms a power-off.
constexpr Rgba kGreen = rgb(0x34BA78);
constexpr Rgba kAmber = rgb(0xFFC43D);
constexpr Rgba kRed = rgb(0xF05A5A);

// A wrap position of 0 wraps at the right edge of the window's content. Both pushes must be popped
// here, or the colour and the wrapping would spill into whatever is drawn next.
void coloured_wrapped(Rgba colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
    ImGui::PushTextWrapPos(0.0f);
    text_unformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

Rgba dimmed() { return theme_dark() ? rgb(0xB2B9C6) : rgb(0x586174); }

// The third state exists because a reply may leave the field out, and showing that as "Disabled"
// would claim something the device did not say.
enum class RowState { Disabled, Enabled, NotReported };

std::string row_state_text(RowState s) {
    switch (s) {
        case RowState::Disabled:
            return std::string(tr("Disabled"));
        case RowState::Enabled:
            return std::string(tr("Enabled"));
        case RowState::NotReported:
            return std::string(tr("Not reported"));
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new state lacks its text.
    return {};
}

// An empty optional becomes NotReported, never Disabled.
RowState state_of(const std::optional<bool>& enabled) {
    if (!enabled) return RowState::NotReported;
    return *enabled ? RowState::Enabled : RowState::Disabled;
}

// With bus 4 the printer's caption reads "Printer (4)", without one just "Printer". fmt writes a
// uint8_t as a number, not as a character.
void drive_row_labels(std::string_view text, std::optional<std::uint8_t> bus, RowState state) {
    const std::string caption = bus ? fmt::format("{} ({})", text, *bus) : std::string(text);
    ultimate_label_row(caption, row_state_text(state));
}

std::string unavailable() { return std::string(tr("Unavailable")); }

}  // namespace

std::string ultimate_power_off_unconfirmed_text() {
    return std::string(tr("No complete reply to the power-off command. Check whether the C64 turned off."));
}

// The value column starts at 40 percent of the free width, but at most 162 points in: a width of
// 300 gives 120, and from 405 on it stays at 162. An empty `hover` means no tooltip.
void ultimate_label_row(std::string_view caption, std::string_view value, std::string_view hover) {
    const float column = std::min(ImGui::GetContentRegionAvail().x * 0.4f, 162.0f);
    const float x = ImGui::GetCursorPosX();
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(dimmed()));
    text_unformatted(caption);
    ImGui::PopStyleColor();
    // SameLine counts from the window's left edge, so the row's own start is added. Without it the
    // values of indented rows, such as those under the IEC drive, would move towards their
    // captions.
    ImGui::SameLine(x + column);
    // Image names and paths from the device may hold any character.
    text_unformatted(value, ControlChars::Bridged);
    // The hover test applies to the item drawn last, the value, so the caption does not open the
    // tooltip. It must stay directly behind the value's text.
    if (!hover.empty() && ImGui::IsItemHovered()) tooltip_text(hover);
}

void ultimate_spinner() {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The draw list takes no room in the layout, so this empty item reserves the square the arc is
    // drawn in and lets SameLine put text beside it.
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
    // The angle follows the clock at 6 radians a second, a little under one turn, so the speed
    // does not depend on the frame rate.
    const float start = static_cast<float>(ImGui::GetTime() * 6.0);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // 4.2 of about 6.28 radians leaves a third of the circle open, which makes the turning
    // visible.
    dl->PathArcTo(centre, size * 0.36f, start, start + 4.2f, 18);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, std::max(1.5f, size * 0.12f));
}

// When `selected` is set it must be a valid index into `devices`: the closed chooser reads that
// entry without a check. With no devices nothing is drawn and nothing changes.
void ultimate_device_picker(UltimateUiState& state, bool live_screen_open) {
    if (state.devices.empty()) return;
    const auto before = state.selected;
    if (state.devices.size() == 1) {
        // A single device is shown as plain text, and this path leaves `selected` as it was;
        // choosing it is up to the caller.
        text_unformatted(ultimate_endpoint_label(state.devices[0]), ControlChars::Bridged);
    } else {
        const std::string closed = state.selected ? ultimate_endpoint_label(state.devices[*state.selected])
                                                  : std::string(tr("Choose a device…"));
        // The selection must not change while a task runs, because ultimate_poll_control_task
        // applies the arrived result to whichever device is selected at that moment.
        ImGui::BeginDisabled(state.task.has_value() || live_screen_open);
        if (ImGui::BeginCombo("##ultimate-device", widget_label(closed).c_str())) {
            for (std::size_t i = 0; i < state.devices.size(); ++i) {
                // The index keeps the entries' ids apart even when two devices have the same
                // label.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(widget_label(ultimate_endpoint_label(state.devices[i])).c_str(), state.selected == i))
                    state.selected = i;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::EndDisabled();
    }
    // Status, error and notice belong to the device selected before, so they go before anything
    // can show them under the new name. The flag only asks for a refresh; no request is sent from
    // here.
    if (state.selected != before) {
        state.status.reset();
        state.error.reset();
        state.notice = UltimateNotice{};
        state.refresh_request = true;
    }
}

// The notice holds one alternative at a time, so the green and the amber line exclude each other.
// The error and the waiting line are separate fields and are drawn below it when set.
void ultimate_status_message_block(const UltimateUiState& state) {
    if (const auto* t = std::get_if<UltimateNoticeText>(&state.notice)) coloured_wrapped(kGreen, word(t->text));
    if (std::holds_alternative<UltimatePowerOffUnconfirmed>(state.notice))
        coloured_wrapped(kAmber, ultimate_power_off_unconfirmed_text());
    if (state.error) coloured_wrapped(kRed, *state.error);
    if (state.task) {
        ultimate_spinner();
        ImGui::SameLine();
        text_unformatted(tr("Waiting for the Ultimate…"));
    }
}

// A disabled drive shows "Disabled" even if an image is still named; only an enabled drive shows
// its image file or "Empty". The full image path appears as the value's tooltip, and a reported
// bus id of 8 adds "(8)" to the caption.
void ultimate_floppy_row(const UltimateDriveEntry& e) {
    const std::string caption = word(ultimate_drive_name(e.drive));
    std::string value;
    if (!e.enabled) {
        value = trc("ultimate_status_view", "Disabled");
    } else if (!e.image_file.empty()) {
        value = e.image_file;
    } else {
        value = tr("Empty");
    }
    ultimate_label_row(e.bus_id ? fmt::format("{} ({})", caption, *e.bus_id) : caption, value, e.image_path);
}

// The drive reading and the cartridge reading succeed or fail separately, so a failed drive
// reading replaces only its own rows and the cartridge row still follows.
void ultimate_drive_status_rows(const UltimateStatus& status) {
    if (!status.drives.ok()) {
        coloured_wrapped(
            kRed, fmt::format(fmt::runtime(tr("Drive and printer status unavailable: {}")), word(status.drives.error())));
    } else {
        const UltimateDriveStatus& d = *status.drives;
        // Passing data() alone makes ImGui read up to the terminating zero, so texts from tr must
        // be zero-terminated here and in the button calls below.
        if (d.drives.empty()) ImGui::TextUnformatted(tr("The device reported no A or B drives.").data());
        const std::string iec_label(tr("IEC drive"));
        // A reply without an IEC drive still gets a row, marked "Not reported", so the list keeps
        // its shape.
        if (!d.iec) {
            drive_row_labels(iec_label, std::nullopt, RowState::NotReported);
        } else {
            drive_row_labels(iec_label, d.iec->bus_id, state_of(d.iec->enabled));
            ImGui::PushID("ultimate-iec");
            ImGui::Indent();
            // Type, partitions and DOS status are optional details; those the device left out get
            // no row at all, unlike the drive itself.
            if (d.iec->type) ultimate_label_row(tr("Type"), *d.iec->type);
            for (const auto& p : d.iec->partitions)
                ultimate_label_row(fmt::format(fmt::runtime(tr("Partition {}")), p.id), p.path);
            if (d.iec->last_error) ultimate_label_row(tr("DOS status"), *d.iec->last_error);
            ImGui::Unindent();
            ImGui::PopID();
        }
        drive_row_labels(tr("Printer"), d.printer_bus_id, state_of(d.printer_enabled));
    }
    const std::string caption(tr("Configured cartridge"));
    // Two levels are told apart: a failed reading shows "Unavailable" with the error as tooltip,
    // while a successful reading that holds nothing means that no cartridge is configured.
    if (!status.cartridge.ok()) {
        ultimate_label_row(caption, unavailable(), word(status.cartridge.error()));
    } else if (!*status.cartridge) {
        ultimate_label_row(caption, tr("None configured"));
    } else {
        ultimate_label_row(caption, **status.cartridge);
    }
}

void ultimate_device_details_rows(const UltimateStatus& status) {
    // A field that is missing and one that is empty both read "Unavailable". These rows carry no
    // tooltip, since the reading itself succeeded and there is no error to show.
    auto value = [](const std::optional<std::string>& v) {
        return v && !v->empty() ? *v : unavailable();
    };
    const std::string info_error = status.info.ok() ? std::string() : word(status.info.error());
    if (status.info.ok()) {
        const DeviceInfo& i = *status.info;
        ultimate_label_row(tr("Firmware"), value(i.firmware_version));
        ultimate_label_row("FPGA", value(i.fpga_version));
        ultimate_label_row(tr("C64 core"), value(i.core_version));
        ultimate_label_row(tr("Firmware build"), value(i.git_commit_hash));
    } else {
        // The same four captions in the same order as above, so the block keeps its height when
        // the reading fails; each value carries the error as tooltip.
        for (auto caption : {tr("Firmware"), std::string_view("FPGA"), tr("C64 core"), tr("Firmware build")})
            ultimate_label_row(caption, unavailable(), info_error);
    }
    // The REST API version comes from a reading of its own and can be present while the device
    // info failed, or the other way round.
    if (status.version.ok()) {
        ultimate_label_row("REST API", value(status.version->version));
    } else {
        ultimate_label_row("REST API", unavailable(), word(status.version.error()));
    }
}

namespace {

// A frame with corner radius 8, inner margin 12 and a 1-point border around
// an icon in the accent colour, a title and the body.
void framed_section(IconKind icon, std::string_view title, const std::function<void()>& body) {
    constexpr float kMargin = 12.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The frame's height is known only after the body has run, yet the frame has to lie beneath
    // it. The content therefore goes into channel 1 first, the frame into channel 0 afterwards,
    // and the merge puts channel 0 at the bottom.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::Indent(kMargin);
    space_y(kMargin);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The title line is at least as high as the 16-point icon, and the icon is centred in it: a
    // line of 20 puts it 2 points down.
    const float line = std::max(ImGui::GetTextLineHeight(), 16.0f);
    icon_paint(dl, ImVec2(at.x, at.y + (line - 16.0f) / 2), ImVec2(at.x + 16, at.y + (line + 16.0f) / 2), icon,
               preset_accent_colour());
    ImGui::Dummy(ImVec2(16, line));
    ImGui::SameLine(0, 8);
    label(title, FontFamily::Semibold, 15.0f, colors::primary_text());
    space_y(4);
    // The title serves as id scope, so equal widget ids in two sections do not clash.
    ImGui::PushID(std::string(title).c_str());
    body();
    ImGui::PopID();
    space_y(kMargin);
    ImGui::Unindent(kMargin);
    // ImGui leaves the cursor one item spacing below the last item; without taking it off, the
    // frame would end that much too low.
    const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
    dl->ChannelsSetCurrent(0);
    const float corner = round_radius(radius(8));
    dl->AddRectFilled(top, ImVec2(top.x + width, bottom), to_imu32(colors::panel_fill()), corner);
    dl->AddRect(top, ImVec2(top.x + width, bottom), to_imu32(colors::outline()), corner, 0, 1.0f);
    dl->ChannelsMerge();
    // The empty item over the full width makes the layout count the whole frame and puts the
    // cursor back at the left edge below it.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
}

// The next button stays on the row only where it fits: the Russian labels
// of the row are wider than the dialog.
void same_row_if_fits(std::string_view next_label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(next_label.data(), next_label.data() + next_label.size()).x +
                        2.0f * style.FramePadding.x;
    // SameLine comes first because the free width has to be measured from where the button would
    // start. If it is too narrow, NewLine moves on to the next row.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

}  // namespace

// The height used in a frame is the one measured in an earlier frame. With a cap of 300 and
// content of 180, the first frame is 300 high and stores 180, and the following ones are 180.
// Content shrinking to 40 leaves it at 180; growth to 220 raises it to 220.
void ultimate_capped_area(const char* area_id, float max_height, const std::function<void()>& body) {
    const ImGuiID measured_id = ImGui::GetID(area_id);
    // Id and storage are fetched before BeginChild, since inside the child both would belong to
    // another window and the measured height would not be found again.
    ImGuiStorage* store = ImGui::GetStateStorage();
    const float cap = std::max(max_height, 1.0f);
    const float height = std::clamp(store->GetFloat(measured_id, cap), 1.0f, cap);
    // A negative default tells "never measured" from a stored height. Storing the cap lets the
    // measurement below replace it with a smaller value, which it would otherwise refuse as
    // shrinking.
    if (store->GetFloat(measured_id, -1.0f) < 0.0f) store->SetFloat(measured_id, cap);
    if (ImGui::BeginChild(area_id, ImVec2(0, height), false)) {
        body();
        // It grows to what it held, and does not shrink while an action
        // clears the status: the centred window would jump under the pointer.
        const float content = ImGui::GetCursorPosY();
        // A stored value at or above the cap may fall as well as rise; below the cap it can only
        // rise.
        const float before = store->GetFloat(measured_id, 0.0f);
        store->SetFloat(measured_id, before >= cap || content > before ? content : before);
    }
    // EndChild has to follow BeginChild even when that returned false. In that case the body did
    // not run and the stored height stays.
    ImGui::EndChild();
}

void ultimate_device_details_body(const UltimateStatus& status, const char* area_id, float max_height) {
    ultimate_capped_area(area_id, max_height, [&] {
        framed_section(IconKind::Drive, tr("Drives and peripherals"), [&] {
            // When the drive reading failed this loop is skipped without a message, because
            // ultimate_drive_status_rows below gives the error once.
            if (status.drives.ok())
                for (const auto& e : status.drives->drives) ultimate_floppy_row(e);
            ImGui::Separator();
            ultimate_drive_status_rows(status);
        });
        space_y(8);
        framed_section(IconKind::Info, tr("Firmware and versions"), [&] { ultimate_device_details_rows(status); });
    });
}

std::optional<UltimateCommand> ultimate_menu_button_items(UltimateUiState& state) {
    std::optional<UltimateCommand> out;
    if (ImGui::Button(tr("Press menu button").data())) out = UltimateMachine{MachineAction::MenuButton};
    // The test refers to the button just drawn, so it has to stay right behind it. The "%s" keeps
    // a percent sign in a translation from being read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Opens or closes the menu on the Ultimate.").data());
    const std::string_view reset = tr("Reset C64");
    const std::string_view reboot = tr("Reboot C64");
    const std::string_view power_off = tr("Power off C64");
    same_row_if_fits(reset);
    if (ImGui::Button(reset.data())) state.pending_confirmation = MachineAction::Reset;
    same_row_if_fits(reboot);
    if (ImGui::Button(reboot.data())) state.pending_confirmation = MachineAction::Reboot;
    same_row_if_fits(power_off);
    if (ImGui::Button(power_off.data())) state.pending_confirmation = MachineAction::PowerOff;
    return out;
}

// No value means that the action needs no confirmation, which holds for the menu button alone.
std::optional<MachineConfirmTexts> machine_confirm_texts(MachineAction action) {
    switch (action) {
        case MachineAction::Reset:
            return MachineConfirmTexts{std::string(tr("Reset C64")),
                                       std::string(tr("Reset stops the running program and keeps the current cartridge "
                                                      "configuration."))};
        case MachineAction::Reboot:
            return MachineConfirmTexts{std::string(tr("Reboot C64")),
                                       std::string(tr("Reboot stops the running program and reloads the saved "
                                                      "cartridge configuration."))};
        case MachineAction::PowerOff:
            return MachineConfirmTexts{std::string(tr("Power off C64")),
                                       std::string(tr("The C64 will turn off. Save your work before powering off."))};
        case MachineAction::MenuButton: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<UltimateCommand> ultimate_machine_action_item(UltimateUiState& state, float available_width,
                                                            bool close_requested, bool enter_pressed) {
    // Needs a pending action and a selected index within the list, since the window names the
    // device the action would go to.
    if (!state.pending_confirmation || !state.selected || *state.selected >= state.devices.size()) return std::nullopt;
    const MachineAction action = *state.pending_confirmation;
    const auto texts = machine_confirm_texts(action);
    // An action without texts can't be confirmed. It is cleared, because a pending confirmation
    // makes ultimate_state_busy refuse every new action.
    if (!texts) {
        state.pending_confirmation.reset();
        return std::nullopt;
    }
    // Enter presses the confirming button, as in the program's other
    // confirmations.
    bool confirm = enter_pressed;
    // Closing and confirming may fall into the same frame; then the cancel wins and no command is
    // returned.
    bool cancel = close_requested;
    const UltimateEndpoint& device = state.devices[*state.selected];
    // The window is 52 points narrower than the space it has, but at most 420: 400 gives 348, and
    // from 472 on it stays at 420.
    DialogFrame frame{"ultimate-machine-confirm", std::min(available_width - 52.0f, 420.0f), 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Game, preset_accent_colour(), texts->heading, ultimate_endpoint_label(device));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(texts->description.c_str());
        ImGui::PopTextWrapPos();
        space_y(8);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                const Rgba fill = action == MachineAction::PowerOff ? kRed : preset_accent_colour();
                if (dialog_row_button(texts->heading, fill, rgb(0xFFFFFF)).clicked) confirm = true;
            });
            row.add([&] {
                if (dialog_row_button(tr("Cancel")).clicked) cancel = true;
            });
        });
    });
    // Either answer ends the confirmation. The action was copied at the top, so the command can
    // still be built after the reset.
    if (confirm || cancel) state.pending_confirmation.reset();
    if (confirm && !cancel) return UltimateMachine{action};
    return std::nullopt;
}

}  // namespace varnwick
