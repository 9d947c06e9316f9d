/*
 * Turns a parsed cartridge header into text and draws it. crt_header_rows and crt_chip_row only
 * format, so their results can be used without a window; crt_header_show lays out the facts as a
 * grid and the packets as a table with fixed columns. Only the packet rows in view are formatted
 * and drawn.
 */
#include "app/viewers/crt_view.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "app/theme.hpp"
#include "app/widgets/layout.hpp"
#include "domain/texts.hpp"

namespace varnwick {
namespace {

// The two lines are read as a pair, and values other than 0 and 1 give a dash.
std::string memory_mode(std::uint8_t exrom, std::uint8_t game) {
    if (exrom == 0 && game == 0) return "16 KiB";
    if (exrom == 0 && game == 1) return "8 KiB";
    if (exrom == 1 && game == 0) return "Ultimax";
    if (exrom == 1 && game == 1) return "RAM / off";
    return "—";
}

// Column widths in points, 486 in total; table_cells and the width of the packet list must use the
// same ones.
constexpr std::array<float, 5> kWidths{88, 65, 108, 100, 125};

void table_cells(const std::array<std::string, 5>& cells, bool strong) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Rgba colour = strong ? colors::primary_text() : colors::caption_text();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const float text_h = ImGui::GetTextLineHeight();
        dl->AddText(ImVec2(x, start.y + (20 - text_h) / 2), to_imu32(strong ? colour : colors::primary_text()),
                    cells[i].c_str());
        x += kWidths[i];
    }
    // Text on the draw list takes no room, so this item gives the row its 20 points, the height
    // the clipper counts on.
    ImGui::Dummy(ImVec2(x - start.x, 20));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> crt_header_rows(const CrtHeader& header) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back(tr("Cartridge name"), header.name.empty() ? "—" : header.name);
    rows.emplace_back(tr("Hardware"), fmt::format("{}  (ID {})", word(crt_hardware_name(header)), header.hardware_type));
    // High byte in decimal, low byte as two hex digits: 0x0100 reads "1.00".
    std::string version = fmt::format("{}.{:02X}", header.version >> 8, header.version & 0xFF);
    // The subtype is left out only when it is 0 and the version is at most 1.00.
    if (header.version > 0x0100 || header.subtype != 0) version += trf(" · subtype {}", header.subtype);
    rows.emplace_back(tr("CRT version"), version);
    if (header.machine == CrtMachine::C64)
        rows.emplace_back(tr("Header lines"), fmt::format("EXROM {}  ·  GAME {}  ({})", header.exrom, header.game,
                                                          memory_mode(header.exrom, header.game)));
    rows.emplace_back(tr("Contents"), trf("{} banks · {} CHIP packets · {} stored", header.bank_count,
                                          header.chips.size(), format_size(header.data_size)));
    return rows;
}

std::array<std::string, 5> crt_chip_row(const CrtChip& chip) {
    std::string type;
    switch (chip.chip_type) {
        case 0:
            type = "ROM";
            break;
        case 1:
            type = "RAM";
            break;
        case 2:
            type = "Flash ROM";
            break;
        case 3:
            type = "EEPROM";
            break;
        default:
            type = trf("Type {}", chip.chip_type);
            break;
    }
    std::string size = fmt::format("{}", chip.image_size);
    // A packet that declares a size but stores no data is marked as empty.
    if (chip.data_length == 0 && chip.image_size != 0) size = trf("{} (empty)", chip.image_size);
    return {fmt::format("${:06X}", chip.offset), fmt::format("{}", chip.bank), type,
            fmt::format("${:04X}", chip.load_address), size};
}

void crt_header_show(const CrtHeader& header, float available_height) {
    const auto rows = crt_header_rows(header);
    float label_w = 0;
    // The widest label sets where the values start, so translated labels of any length fit.
    for (const auto& r : rows) label_w = std::max(label_w, ImGui::CalcTextSize(r.first.c_str()).x);
    const float x0 = ImGui::GetCursorPosX();
    for (const auto& [name, value] : rows) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::caption_text()));
        ImGui::TextUnformatted(name.c_str());
        ImGui::PopStyleColor();
        ImGui::SameLine(x0 + label_w + 20);
        ImGui::TextUnformatted(value.c_str());
        space_y(5 - ImGui::GetStyle().ItemSpacing.y);
    }
    space_y(9);
    ImGui::Separator();

    float table_w = 0;
    for (float w : kWidths) table_w += w;
    // 45 percent of the height, at least 70 points: 400 gives 180.
    const float list_h = std::max(0.45f * available_height, 70.0f);
    // The outer area scrolls sideways and takes the column titles along; the inner one scrolls
    // down beneath them, so the titles stay visible.
    ImGui::BeginChild("crt-columns", ImVec2(0, list_h + 20 + ImGui::GetStyle().ItemSpacing.y * 2 + 16), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    table_cells({std::string(tr("File offset")), std::string(tr("Bank")), std::string(tr("Chip type")),
                 std::string(trc("crt_view", "Load address")), std::string(tr("Size (bytes)"))},
                true);
    ImGui::BeginChild("crt-packets", ImVec2(table_w + 16, list_h), false);
    ImGuiListClipper clipper;
    // The step must equal a row's real height, or the rows would drift from the scroll position.
    clipper.Begin(static_cast<int>(header.chips.size()), 20 + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            table_cells(crt_chip_row(header.chips[static_cast<std::size_t>(i)]), false);
    clipper.End();
    ImGui::EndChild();
    ImGui::EndChild();
}

}  // namespace varnwick
