#include "app/ultimate/ultimate_status_view.hpp"

#include <algorithm>

#include <imgui.h>
#include <fmt/format.h>

#include "app/dialog_frame.hpp"
#include "app/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/menu.hpp"
#include "domain/language.hpp"

namespace varnwick {
namespace {

constexpr Rgba kGreen = rgb(0x34BA78);
constexpr Rgba kAmber = rgb(0xFFC43D);
constexpr Rgba kRed = rgb(0xF05A5A);

void coloured_wrapped(Rgba colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

Rgba dimmed() { return theme_dark() ? rgb(0xB2B9C6) : rgb(0x586174); }

enum class RowState { Disabled, Enabled, NotReported };

std::string row_state_text(RowState s) {
    switch (s) {
        case RowState::Disabled: return std::string(tr("Disabled", "Отключено"));
        case RowState::Enabled: return std::string(tr("Enabled", "Включено"));
        case RowState::NotReported: return std::string(tr("Not reported", "Нет данных"));
    }
    return {};
}

RowState state_of(const std::optional<bool>& enabled) {
    if (!enabled) return RowState::NotReported;
    return *enabled ? RowState::Enabled : RowState::Disabled;
}

void drive_row_labels(std::string_view text, std::optional<std::uint8_t> bus, RowState state) {
    const std::string caption = bus ? fmt::format("{} ({})", text, *bus) : std::string(text);
    ultimate_label_row(caption, row_state_text(state));
}

std::string unavailable() { return std::string(tr("Unavailable", "Недоступно")); }

}  // namespace

std::string ultimate_power_off_unconfirmed_text() {
    return std::string(tr("No complete reply to the power-off command. Check whether the C64 turned off.",
                          "Полный ответ на команду выключения не получен. Проверьте, выключился ли C64."));
}

void ultimate_label_row(std::string_view caption, std::string_view value, std::string_view hover) {
    const float column = std::min(ImGui::GetContentRegionAvail().x * 0.4f, 162.0f);
    const float x = ImGui::GetCursorPosX();
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(dimmed()));
    ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
    ImGui::PopStyleColor();
    ImGui::SameLine(x + column);
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
    if (!hover.empty() && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(hover).c_str());
}

void ultimate_device_picker(UltimateUiState& state) {
    if (state.devices.empty()) return;
    const auto before = state.selected;
    if (state.devices.size() == 1) {
        ImGui::TextUnformatted(ultimate_endpoint_label(state.devices[0]).c_str());
    } else {
        const std::string closed = state.selected ? ultimate_endpoint_label(state.devices[*state.selected])
                                                  : std::string(tr("Choose a device…", "Выберите устройство…"));
        ImGui::BeginDisabled(state.task.has_value());
        if (ImGui::BeginCombo("##ultimate-device", closed.c_str())) {
            for (std::size_t i = 0; i < state.devices.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(ultimate_endpoint_label(state.devices[i]).c_str(), state.selected == i))
                    state.selected = i;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::EndDisabled();
    }
    if (state.selected != before) {
        state.status.reset();
        state.error.reset();
        state.notice = UltimateNotice{};
        state.refresh_request = true;
    }
}

void ultimate_status_message_block(const UltimateUiState& state) {
    if (const auto* t = std::get_if<UltimateNoticeText>(&state.notice)) coloured_wrapped(kGreen, t->text);
    if (std::holds_alternative<UltimatePowerOffUnconfirmed>(state.notice))
        coloured_wrapped(kAmber, ultimate_power_off_unconfirmed_text());
    if (state.error) coloured_wrapped(kRed, *state.error);
    if (state.task) {
        // A small turning mark; the window repaints while the task runs.
        static constexpr const char* kSpin[] = {"◐", "◓", "◑", "◒"};
        const int phase = static_cast<int>(ImGui::GetTime() * 6.0) % 4;
        ImGui::TextUnformatted(kSpin[phase]);
        ImGui::SameLine();
        ImGui::TextUnformatted(tr("Waiting for the Ultimate…", "Ожидание Ultimate…").data());
    }
}

void ultimate_floppy_row(const UltimateDriveEntry& e) {
    const std::string caption = ultimate_drive_name(e.drive);
    std::string value;
    if (!e.enabled) {
        value = tr("Disabled", "Отключён");
    } else if (!e.image_file.empty()) {
        value = e.image_file;
    } else {
        value = tr("Empty", "Пусто");
    }
    ultimate_label_row(e.bus_id ? fmt::format("{} ({})", caption, *e.bus_id) : caption, value, e.image_path);
}

void ultimate_drive_status_rows(const UltimateStatus& status) {
    if (!status.drives.ok()) {
        coloured_wrapped(kRed, fmt::format(fmt::runtime(tr("Drive and printer status unavailable: {}",
                                                            "Состояние дисководов и принтера недоступно: {}")),
                                           status.drives.error()));
    } else {
        const UltimateDriveStatus& d = *status.drives;
        if (d.drives.empty())
            ImGui::TextUnformatted(
                tr("The device reported no A or B drives.", "Устройство не сообщило о дисководах A и B.").data());
        const std::string iec_label(tr("IEC drive", "Дисковод IEC"));
        if (!d.iec) {
            drive_row_labels(iec_label, std::nullopt, RowState::NotReported);
        } else {
            drive_row_labels(iec_label, d.iec->bus_id, state_of(d.iec->enabled));
            ImGui::PushID("ultimate-iec");
            ImGui::Indent();
            if (d.iec->type) ultimate_label_row(tr("Type", "Тип"), *d.iec->type);
            for (const auto& p : d.iec->partitions)
                ultimate_label_row(fmt::format(fmt::runtime(tr("Partition {}", "Раздел {}")), p.id), p.path);
            if (d.iec->last_error) ultimate_label_row(tr("DOS status", "Статус DOS"), *d.iec->last_error);
            ImGui::Unindent();
            ImGui::PopID();
        }
        drive_row_labels(tr("Printer", "Принтер"), d.printer_bus_id, state_of(d.printer_enabled));
    }
    const std::string caption(tr("Configured cartridge", "Картридж в настройках"));
    if (!status.cartridge.ok()) {
        ultimate_label_row(caption, unavailable(), status.cartridge.error());
    } else if (!*status.cartridge) {
        ultimate_label_row(caption, tr("None configured", "Не выбран"));
    } else {
        ultimate_label_row(caption, **status.cartridge);
    }
}

void ultimate_device_details_rows(const UltimateStatus& status) {
    auto value = [](const std::optional<std::string>& v) {
        return v && !v->empty() ? *v : unavailable();
    };
    const std::string info_error = status.info.ok() ? std::string() : status.info.error();
    if (status.info.ok()) {
        const DeviceInfo& i = *status.info;
        ultimate_label_row(tr("Firmware", "Прошивка"), value(i.firmware_version));
        ultimate_label_row("FPGA", value(i.fpga_version));
        ultimate_label_row(tr("C64 core", "Ядро C64"), value(i.core_version));
        ultimate_label_row(tr("Firmware build", "Сборка прошивки"), value(i.git_commit_hash));
    } else {
        for (auto caption : {tr("Firmware", "Прошивка"), std::string_view("FPGA"), tr("C64 core", "Ядро C64"),
                             tr("Firmware build", "Сборка прошивки")})
            ultimate_label_row(caption, unavailable(), info_error);
    }
    if (status.version.ok()) {
        ultimate_label_row("REST API", value(status.version->version));
    } else {
        ultimate_label_row("REST API", unavailable(), status.version.error());
    }
}

std::optional<UltimateCommand> ultimate_menu_button_items(UltimateUiState& state) {
    std::optional<UltimateCommand> out;
    if (ImGui::Button(tr("Press menu button", "Нажать кнопку меню").data())) out = UltimateMachine{MachineAction::MenuButton};
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Opens or closes the menu on the Ultimate.", "Открывает или закрывает меню на Ultimate.").data());
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset C64", "Сбросить C64").data())) state.pending_confirmation = MachineAction::Reset;
    ImGui::SameLine();
    if (ImGui::Button(tr("Reboot C64", "Перезагрузить C64").data())) state.pending_confirmation = MachineAction::Reboot;
    ImGui::SameLine();
    if (ImGui::Button(tr("Power off C64", "Выключить C64").data())) state.pending_confirmation = MachineAction::PowerOff;
    return out;
}

std::optional<MachineConfirmTexts> machine_confirm_texts(MachineAction action) {
    switch (action) {
        case MachineAction::Reset:
            return MachineConfirmTexts{std::string(tr("Reset C64", "Сбросить C64")),
                                       std::string(tr("Reset stops the running program and keeps the current cartridge "
                                                      "configuration.",
                                                      "Сброс остановит текущую программу и сохранит активную "
                                                      "конфигурацию картриджа."))};
        case MachineAction::Reboot:
            return MachineConfirmTexts{std::string(tr("Reboot C64", "Перезагрузить C64")),
                                       std::string(tr("Reboot stops the running program and reloads the saved "
                                                      "cartridge configuration.",
                                                      "Перезагрузка остановит текущую программу и загрузит "
                                                      "сохранённую конфигурацию картриджа."))};
        case MachineAction::PowerOff:
            return MachineConfirmTexts{std::string(tr("Power off C64", "Выключить C64")),
                                       std::string(tr("The C64 will turn off. Save your work before powering off.",
                                                      "C64 выключится. Сохраните работу перед выключением."))};
        case MachineAction::MenuButton: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<UltimateCommand> ultimate_machine_action_item(UltimateUiState& state, float available_width,
                                                            bool close_requested, bool enter_pressed) {
    if (!state.pending_confirmation || !state.selected || *state.selected >= state.devices.size()) return std::nullopt;
    const MachineAction action = *state.pending_confirmation;
    const auto texts = machine_confirm_texts(action);
    if (!texts) {
        state.pending_confirmation.reset();
        return std::nullopt;
    }
    // Enter presses the confirming button, as in the program's other
    // confirmations.
    bool confirm = enter_pressed;
    bool cancel = close_requested;
    const UltimateEndpoint& device = state.devices[*state.selected];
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
                if (dialog_row_button(tr("Cancel", "Отмена")).clicked) cancel = true;
            });
        });
    });
    if (confirm || cancel) state.pending_confirmation.reset();
    if (confirm && !cancel) return UltimateMachine{action};
    return std::nullopt;
}

}  // namespace varnwick
