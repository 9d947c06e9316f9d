/*
 * Hashes one file on a worker thread and compares the result with a checksum typed or pasted by
 * the user. Starting creates a channel, a cancel flag and a shared run that owns the receiver and
 * the flag's guard; when the last copy of the dialog lets go of the run, the guard sets the flag.
 * Each frame first moves a waiting answer into the dialog's result, which goes from pending to a
 * hash or an error and then stays, and draws from that state. The verdict is worked out afresh
 * from the field and the result, so it is not stored.
 */
#include "app/dialogs/checksum_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/main_window.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "core/worker.hpp"
#include "domain/checksum_text.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/xfer/xfer_single.hpp"

namespace varnwick {
namespace {

std::string calculation_interrupted() { return std::string(tr("Calculation interrupted")); }

// Reserves a square in the layout and strokes an open arc inside it. The arc spans 4.2 radians,
// about 240 degrees, and its start advances 6 radians a second, so a turn takes a little over a
// second. At size 16 the centre is 8 points in and the radius 6.4.
void spinner(float size) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float r = size * 0.4f;
    const ImVec2 c(pos.x + size / 2, pos.y + size / 2);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, start, start + 4.2f, 24);
    dl->PathStroke(to_imu32(preset_accent_colour()), 0, 2.0f);
}

// The status box: the colour moved 88 % toward the surface, icon and text.
void status_box(IconKind icon, Rgba colour, std::string_view text) {
    space_y(5);
    const Rgba surface = tinted(rgb(0xFFFFFF), rgb(0x22252B));
    const Rgba fill = mix(colour, surface, 0.88f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The background's height is known only after the text is laid out, yet it must lie
    // underneath. The content therefore goes into channel 1 and the fill later into channel 0,
    // which the merge puts first.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::BeginGroup();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + 10, start.y + 10));
    ImGui::BeginGroup();
    const ImVec2 icon_at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(17, 17));
    icon_paint(ImGui::GetWindowDrawList(), icon_at, ImVec2(icon_at.x + 17, icon_at.y + 17), icon, colour);
    ImGui::SameLine();
    label(text, FontFamily::Semibold, 14, pair(rgb(0x212737), rgb(0xE2E6EE)));
    ImGui::EndGroup();
    ImGui::EndGroup();
    const float width = ImGui::GetContentRegionAvail().x;
    // The 10 points added below the content match the 10-point offset at the top.
    const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + 10);
    ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
    // Moving the cursor alone does not extend the window's content; an item placed there makes the
    // lower padding count.
    ImGui::Dummy(ImVec2(width, 0));
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, end, to_imu32(fill), 6);
    dl->ChannelsMerge();
}

}  // namespace

CancelOnDrop& CancelOnDrop::operator=(CancelOnDrop&& o) noexcept {
    // Without this test, assigning an armed guard to itself would cancel its own flag.
    if (this != &o) {
        // The flag being replaced is set first, since after the assignment this guard could no
        // longer reach it. Disarming the source then leaves a single guard responsible for the new
        // flag.
        if (armed_) flag_.cancel();
        flag_ = o.flag_;
        armed_ = std::exchange(o.armed_, false);
    }
    return *this;
}

CancelOnDrop::~CancelOnDrop() {
    // A guard that was moved from is disarmed, so destroying it leaves the work running.
    if (armed_) flag_.cancel();
}

ChecksumMessage checksum_compute(const std::string& path, const CancelFlag& cancel) {
    // Local files, archive members, servers and devices alike; only regular
    // files are read, so a FIFO or device never hangs the worker.
    auto hash = xfer_sha256_file(path, cancel);
    // Failure is returned as a value with its text ready for display, so the caller has no
    // separate error path for it.
    if (!hash.ok()) return ChecksumError{word(hash.error().message)};
    return ChecksumHash{*hash};
}

ChecksumDialog checksum_start(const std::string& path, RepaintNotifier repaint) {
    ChecksumDialog dialog;
    dialog.path = path;
    CancelFlag flag;
    auto channel = make_channel<ChecksumMessage>();
    // The temporary run is moved into the shared one, which disarms the temporary's guard; a copy
    // there would cancel the calculation before it began.
    dialog.run = std::make_shared<ChecksumRun>(ChecksumRun{std::move(channel.receiver), CancelOnDrop(flag)});
    auto worker =
        spawn_worker("sha256", kDefaultWorkerStack, [path, flag, tx = std::move(channel.sender), repaint]() mutable {
            ChecksumMessage message = ChecksumError{calculation_interrupted()};
            // Exceptions are turned into messages here, so the dialog can show their cause instead
            // of a plain interruption.
            try {
                message = checksum_compute(path, flag);
            } catch (const std::exception& e) {
                message = ChecksumError{word(internal_error_text(e.what()))};
            } catch (...) {
                message = ChecksumError{word(internal_error_text("unknown exception"))};
            }
            tx.send(std::move(message));
            // The sender is released before the repaint request, so the frame it brings sees both
            // the answer and the end of the channel.
            tx = {};
            repaint.request();
        });
    if (!worker.ok()) {
        // The result is final from the start, so the polling step returns at once and does not
        // look at the run.
        dialog.result = ChecksumError{word(worker.error().message)};
        return dialog;
    }
    finish_in_background(std::move(*worker));
    return dialog;
}

void checksum_take_result(ChecksumDialog& dialog) {
    // A result that has arrived is final. Polling on would meet the closed channel and replace a
    // good hash with the interruption error.
    if (!std::holds_alternative<ChecksumPending>(dialog.result)) return;
    // Pending without a run has nobody to answer it, so it ends as an error rather than spinning
    // on.
    if (!dialog.run) {
        dialog.result = ChecksumError{calculation_interrupted()};
        return;
    }
    ChecksumMessage message;
    switch (dialog.run->result_receiver.try_recv(message)) {
        case RecvStatus::Value:
            // The message and the result are different variant types, so the alternative held is
            // moved across by itself.
            std::visit([&](auto& m) { dialog.result = std::move(m); }, message);
            break;
        case RecvStatus::Disconnected:
            dialog.result = ChecksumError{calculation_interrupted()};
            break;
        case RecvStatus::Empty:
            break;
    }
}

// The order of the tests decides what shows during the calculation. A blank field gives None, and
// text that does not parse is reported at once, before the hash exists. A checksum that parses
// gives None until there is a hash to compare with, and None too when the calculation failed.
ChecksumStatus checksum_status(const std::string& published, const ChecksumResult& result) {
    if (trim_unicode_space(published).empty()) return ChecksumStatus::None;
    auto value = checksum_parse_published(published);
    if (!value) return ChecksumStatus::NotAChecksum;
    const auto* hash = std::get_if<ChecksumHash>(&result);
    if (!hash) return ChecksumStatus::None;
    return checksums_match(*value, hash->hex) ? ChecksumStatus::Match : ChecksumStatus::Mismatch;
}

DialogEnding checksum_dialog_frame(ChecksumDialog& dialog, const DialogKeys& keys, float available_width,
                                   WindowControl& window) {
    checksum_take_result(dialog);
    bool close = keys.close_request;
    // Leaves 36 points of the available width free, up to a limit of 660: 600 available gives 564,
    // while 1000 gives 660.
    const float width = std::min(available_width - 36.0f, 660.0f);

    DialogFrame frame{"sha256-calculator", width, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Document, preset_accent_colour(), tr("Verify SHA-256 checksum"), "");
        const auto name = path_file_name(dialog.path);
        label(name ? to_valid_utf8(*name) : std::string(), FontFamily::Semibold, 16, colors::primary_text());
        if (auto parent = path_parent(dialog.path)) {
            Response r = label(to_valid_utf8(*parent), FontFamily::Proportional, 13, colors::muted_text());
            hover_text(r, to_valid_utf8(dialog.path));
        }
        space_y(8);
        {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const float w = ImGui::GetContentRegionAvail().x;
            ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + w, p.y), to_imu32(colors::separator()));
        }
        space_y(6);

        if (std::holds_alternative<ChecksumPending>(dialog.result)) {
            spinner(16);
            ImGui::SameLine();
            label(tr("Calculating…"), FontFamily::Proportional, 14, colors::primary_text());
        } else if (const auto* error = std::get_if<ChecksumError>(&dialog.result)) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(rgb(0xF05A5A)));
            ImGui::PushTextWrapPos(0.0f);
            text_unformatted(error->text);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        } else if (const auto* hash = std::get_if<ChecksumHash>(&dialog.result)) {
            // Upper case is for display and for the clipboard; the comparison uses the stored
            // `hex`.
            const std::string shown = ascii_upper(hash->hex);
            const ImVec2 row_start = ImGui::GetCursorScreenPos();
            label(tr("Calculated hash"), FontFamily::Semibold, 14, colors::primary_text());
            float row_bottom = ImGui::GetItemRectMax().y;
            ImGui::SameLine();
            // The content region's right edge is relative to the window, so the window's position
            // is added to get screen coordinates.
            RightToLeftRow row(ImGui::GetID("copy-hash-row"),
                               ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x,
                               row_start.y + ImGui::GetItemRectSize().y / 2, 6);
            row.add([&] {
                if (action_button(tr("Copy hash"), false).clicked) ImGui::SetClipboardText(shown.c_str());
                // The hash box has to start below the taller of the label and the button, so the
                // lower of the two bottoms is kept.
                row_bottom = std::max(row_bottom, ImGui::GetItemRectMax().y);
            });
            ImGui::SetCursorScreenPos(ImVec2(row_start.x, row_bottom + ImGui::GetStyle().ItemSpacing.y));
            const ImVec2 start = ImGui::GetCursorScreenPos();
            const float box_width = ImGui::GetContentRegionAvail().x;
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Split for the same reason as in the status box: the number of wrapped lines, and so
            // the height of the fill, is not known yet.
            dl->ChannelsSplit(2);
            dl->ChannelsSetCurrent(1);
            ImGui::SetCursorScreenPos(ImVec2(start.x + 10, start.y + 10));
            // The wrap position is measured from the window's left edge, not the screen's. With
            // the box starting at 122 in a window at 100 and 400 wide, text wraps at 22 + 400 - 10
            // = 412, leaving 10 points on the right.
            ImGui::PushTextWrapPos(start.x - ImGui::GetWindowPos().x + box_width - 10);
            {
                FontScope font(FontFamily::Monospace, 15);
                ImGui::TextUnformatted(shown.c_str());
            }
            ImGui::PopTextWrapPos();
            const float bottom = ImGui::GetItemRectMax().y + 10;
            dl->ChannelsSetCurrent(0);
            dl->AddRectFilled(start, ImVec2(start.x + box_width, bottom),
                              to_imu32(tinted(rgb(0xF5F7FB), rgb(0x1C1E24))), 6);
            dl->ChannelsMerge();
            ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
            ImGui::Dummy(ImVec2(box_width, 0));
        }
        space_y(10);
        label(tr("Published checksum"), FontFamily::Semibold, 14, colors::primary_text());
        {
            FontScope font(FontFamily::Monospace, 14);
            // Room for two lines of text plus the frame padding above and below them.
            const float rows = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
            TextEditOptions options;
            options.multiline = true;
            options.size = ImVec2(-1, rows);
            text_edit("##published", dialog.published, options);
            // The hint is painted over the empty field at the frame padding, where typed text
            // begins, and goes away with the first character.
            if (dialog.published.empty()) {
                const ImVec2 min = ImGui::GetItemRectMin();
                const ImVec2 pad = ImGui::GetStyle().FramePadding;
                ImGui::GetWindowDrawList()->AddText(ImVec2(min.x + pad.x, min.y + pad.y),
                                                    to_imu32(colors::caption_text()),
                                                    tr("Paste a hash or a line from a .sha256 file").data());
            }
        }
        // Evaluated after the field is drawn, so the verdict already reflects an edit made in this
        // frame.
        switch (checksum_status(dialog.published, dialog.result)) {
            case ChecksumStatus::None:
                break;
            case ChecksumStatus::NotAChecksum:
                status_box(IconKind::Info, rgb(0xFF9646), tr("Enter one SHA-256 checksum (64 hexadecimal digits)."));
                break;
            case ChecksumStatus::Match:
                status_box(IconKind::Check, rgb(0x34BA78), tr("Checksums match"));
                break;
            case ChecksumStatus::Mismatch:
                status_box(IconKind::Close, rgb(0xF05A5A), tr("Checksums do not match"));
                break;
        }
        space_y(8);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (action_button(tr("Close"), false).clicked) close = true;
            });
        });
    });
    // Keep drawing while the spinner turns.
    if (std::holds_alternative<ChecksumPending>(dialog.result)) window.repaint_after(0.05);
    return close ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
