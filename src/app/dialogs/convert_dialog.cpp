/*
 * Lets the user choose how the selected images are converted and shows an estimate of the
 * resulting size while they choose. Opening gathers the images and folders from the active panel
 * and fills the dialog from choices remembered in a static record. Each frame first brings the
 * background estimate up to date, then draws the controls, which write straight into the dialog's
 * options, and then stores those options back in the record. Estimates are matched to settings
 * through a key made of the options that affect them. Confirming turns the dialog into a job, or
 * into a refusal text that leaves it open.
 */
#include "app/dialogs/convert_dialog.hpp"

#include <imgui.h>

#include <cmath>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/main_window.hpp"
#include "app/size_texts.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/layout.hpp"
#include "core/convert_naming.hpp"
#include "core/panel.hpp"
#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

constexpr Rgba kDialogAccent = rgb(0x8B6CF0);
constexpr Rgba kWarningOrange = rgb(0xFF9646);
constexpr Rgba kSuccessGreen = rgb(0x34BA78);
// How long the settings must stay unchanged before an estimate starts, so that dragging the
// quality slider does not launch one for each value passed.
constexpr float kQuietSeconds = 0.35f;

// What the dialog remembers for the life of the process (never written to
// the settings file).
struct ConvertMemory {
    // Empty until a dialog has drawn its first frame; until then the default options apply.
    std::optional<ConvertSettings> options;
    bool to_folder = false;
    // Which panel's folder is proposed when the dialog opens; the path itself is not remembered,
    // since the panels may show other folders by then.
    bool to_other = true;
};
ConvertMemory& convert_memory() {
    static ConvertMemory memory;
    return memory;
}

constexpr ImageFormat kFormats[] = {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP, ImageFormat::Avif,
                                    ImageFormat::Bmp,  ImageFormat::Tiff, ImageFormat::Gif, ImageFormat::Ico,
                                    ImageFormat::Tga,  ImageFormat::Qoi};
// Matched with `kFormats` by index, so a new format must take the same position in both arrays.
constexpr const char* kFormatNames[] = {"JPEG", "PNG", "WebP", "AVIF", "BMP", "TIFF", "GIF", "ICO", "TGA", "QOI"};

std::string_view format_hint(ImageFormat f) {
    switch (f) {
        case ImageFormat::Jpeg:
            return tr("Photos, lossy, no transparency");
        case ImageFormat::Png:
            return tr("Lossless, transparency");
        case ImageFormat::WebP:
            return tr("Lossy or lossless, transparency");
        case ImageFormat::Avif:
            return tr("Smallest files, slow to encode");
        case ImageFormat::Bmp:
            return tr("Uncompressed");
        case ImageFormat::Tiff:
            return tr("Lossless, for print");
        case ImageFormat::Gif:
            return tr("256 colors");
        case ImageFormat::Ico:
            return tr("Icon, up to 256×256");
        case ImageFormat::Tga:
            return tr("Uncompressed, transparency");
        case ImageFormat::Qoi:
            return tr("Lossless, very fast");
    }
    return {};
}

Rgba tone_colour(EstimateLook::Tone tone) {
    switch (tone) {
        case EstimateLook::Tone::Warning: return kWarningOrange;
        case EstimateLook::Tone::Success: return kSuccessGreen;
        // The muted colour comes from the theme at the time of the call, so it is fetched below
        // instead of being a constant like the other two.
        case EstimateLook::Tone::Muted: break;
    }
    return colors::muted_text();
}

void caption(std::string_view text) {
    space_y(4);
    label(text, FontFamily::Proportional, 13, colors::muted_text());
}

// One format tile: the name centred, the chosen one in the accent.
bool format_tile(const char* name, bool selected, float width) {
    const Rgba accent_colour = preset_accent_colour();
    ButtonLook look;
    look.text = name;
    look.family = FontFamily::Semibold;
    look.size = 13.5f;
    look.radius = radius(8);
    look.min_width = width;
    look.pad_x = 0;
    look.pad_y = 8;
    look.outline_width = 1;
    if (selected) {
        look.fill = preset_surface_color(tinted(rgb(0xEAF2FF), rgb(0x1E3254)), 0.09f, 0.22f);
        look.text_color = accent_colour;
        look.outline = accent_colour;
    } else {
        look.fill = tinted(rgb(0xF5F7FB), rgb(0x1C1E24));
        look.text_color = tinted(rgb(0x212737), rgb(0xE2E6EE));
        look.outline = tinted(rgb(0xE8ECF3), rgb(0x343841));
    }
    return app_button(look).clicked;
}

// The empty item keeps a square free in the row; the arc is then stroked inside it. At size 14 the
// radius is 5.6 points, and the start angle follows the clock at 6 radians a second, so no state
// is kept between frames.
void estimate_spinner(float size) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float r = size * 0.4f;
    const ImVec2 c(pos.x + size / 2, pos.y + size / 2);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, start, start + 4.2f, 24);
    dl->PathStroke(to_imu32(preset_accent_colour()), 0, 2.0f);
}

// The framed estimate: "Size after", the figure in its colour, a spinner
// while an estimate runs, and the count line under it.
void estimate_panel(const ConvertDialog& d, const EstimateLook& look) {
    space_y(2);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Text goes into the upper channel and the fill into the lower one afterwards, because the
    // panel's height depends on whether the count line appears.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 12, start.y + 9));
    ImGui::BeginGroup();
    label(tr("Size after"), FontFamily::Proportional, 13, colors::muted_text());
    ImGui::SameLine();
    label(look.text, FontFamily::Proportional, 14, tone_colour(look.tone));
    if (d.running) {
        ImGui::SameLine();
        estimate_spinner(14);
    }
    if (auto summary = convert_selection_summary(d.shown))
        label(*summary, FontFamily::Proportional, 12, colors::muted_text());
    ImGui::EndGroup();
    // Measured from the finished group: one line or two, the panel keeps 9 points above and below.
    const float bottom = ImGui::GetItemRectMax().y + 9;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, ImVec2(start.x + width, bottom), to_imu32(tinted(rgb(0xF5F7FB), rgb(0x1C1E24))),
                      round_radius(radius(8)));
    dl->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    // An item at the new cursor position makes the window count the bottom padding as content.
    ImGui::Dummy(ImVec2(width, 0));
}

// Shown when writing next to the originals without a suffix: the job refuses
// every output that would replace one of the selected pictures (files
// already in the chosen format among them), with overwriting on or off.
std::string_view empty_suffix_warning() {
    return tr("Without a suffix, outputs replacing a selected original are not written");
}

// An empty folder field matches no panel, so neither panel button appears chosen for it.
bool same_folder(const std::string& a, const std::string& b) { return !a.empty() && paths_equal(a, b); }

// Keeps at most one current estimate going. It notes when the settings last changed, drops a run
// made for other settings or takes its answer, and starts a new run once the settings have been
// quiet long enough. The result shown stays in place meanwhile, together with the key it was made
// for, so the panel can display an old figure as out of date instead of going blank.
void estimate_keep_current(ConvertDialog& d, WindowControl& window, const RepaintNotifier& repaint) {
    const double now = window.now();
    const EstimateKey key = estimate_key_of(d.options);
    // Only a change of the key restarts the quiet period; editing the suffix or the destination
    // does not touch it.
    if (!(key == d.changed_key)) {
        d.changed_key = key;
        d.changed_at = now;
    }
    if (d.running) {
        if (!(d.running->key == key)) {
            // The outdated worker is told to stop and its receiver dropped without waiting, so the
            // interface does not stall and a late answer cannot be shown.
            d.running->cancel.cancel();
            d.running.reset();
        } else if (auto result = d.running->receiver.try_recv()) {
            // The key is recorded for a failure as well. That marks these settings as answered, so
            // a failed estimate is not started again until they change.
            d.shown_key = d.running->key;
            d.shown = *result ? EstimateShown{**result} : EstimateShown{EstimateFailed{}};
            d.running.reset();
        }
    }
    // An estimate is due when none is running and either nothing has been shown yet or what is
    // shown belongs to other settings. Going back to the settings already shown therefore starts
    // nothing.
    const bool wanted = !d.running && (std::holds_alternative<EstimatePending>(d.shown) || !(d.shown_key == key));
    if (!wanted) return;
    // With the last change at 10.0 s and the clock at 10.1 s, 0.25 s remain.
    const double wait = d.changed_at + kQuietSeconds - now;
    if (wait > 0) {
        // Asks for a frame when the quiet period ends; without it, a user who stops touching the
        // dialog might see no estimate start.
        window.repaint_after(wait);
        return;
    }
    auto channel = make_channel<std::optional<SizeEstimate>>();
    CancelFlag cancel;
    // The items and options are captured by value, so the worker reads a fixed snapshot while the
    // user goes on changing the dialog's own copies.
    auto thread = spawn_worker("varnwick-img-estimate", kDefaultWorkerStack,
                               [items = d.items, options = d.options, cancel, sender = channel.sender, repaint] {
                                   sender.send(imgconv_estimate(items, options, cancel));
                                   repaint.request();
                               });
    if (!thread) {
        // Recorded as the answer for this key; otherwise the next frame would try to start a
        // thread again, and so would the ones after it.
        d.shown_key = key;
        d.shown = EstimateFailed{};
        return;
    }
    finish_in_background(std::move(*thread));
    // The key travels with the run so that later frames can tell whether its answer still fits the
    // settings.
    d.running = ConvertDialog::Running{std::move(channel.receiver), cancel, key};
}

}  // namespace

ConvertDialog::~ConvertDialog() {
    // Covers closing and replacing the dialog in the middle of an estimate: the worker was handed
    // to the background, so the flag is what tells it that nobody is waiting.
    if (running) running->cancel.cancel();
}

// Reduces the settings to what the estimate depends on. The EXIF choice counts for JPEG and PNG
// alone, the two formats whose checkbox is shown; with WebP it is stored as false, whether ticked
// or not. An option that starts to affect the output size must be added here, or the panel would
// present an old figure as current.
EstimateKey estimate_key_of(const ConvertSettings& s) {
    return {s.lossless, s.png_compression, s.format, effective_quality(s),
            s.keep_exif && (s.format == ImageFormat::Jpeg || s.format == ImageFormat::Png)};
}

ConvertSettings convert_default_options() {
    ConvertSettings s;
    s.suffix = "_conv";
    s.format = ImageFormat::WebP;
    s.quality = 85;
    // Level 1 is the middle choice, "Default", of the three PNG compression buttons.
    s.png_compression = 1;
    s.keep_modified_time = true;
    return s;
}

// Each limit belongs to the band above it: 74 still reads as minor artifacts, 75 as a good balance
// and 90 as nearly lossless. The default of 85 falls in the good balance.
std::string_view convert_quality_hint(int quality) {
    if (quality < 50) return tr("Tiny files, visible artifacts");
    if (quality < 75) return tr("Much smaller, minor artifacts");
    if (quality < 90) return tr("Good balance for photos");
    return tr("Nearly lossless, larger files");
}

// `current` tells whether `shown` was made for the present settings. An old figure stays readable
// but muted, and an old failure reads as still estimating, because a new estimate is due for the
// changed settings.
EstimateLook convert_estimate_text(const EstimateShown& shown, bool current) {
    using Tone = EstimateLook::Tone;
    const std::string pending(tr("Estimating size…"));
    if (std::holds_alternative<EstimatePending>(shown)) return {pending, Tone::Muted};
    if (std::holds_alternative<EstimateFailed>(shown)) {
        return {current ? std::string(tr("Could not estimate the size")) : pending, Tone::Muted};
    }
    const SizeEstimate& e = std::get<SizeEstimate>(shown);
    // Tested before the sizes, which mean nothing when no image was found.
    if (e.files == 0) return {std::string(tr("No images in the selection")), Tone::Warning};
    std::string text = trf("≈ {} instead of {}", format_size(e.estimated_bytes), format_size(e.total_bytes));
    // A total of zero bytes would make the division below meaningless, so the percentage is left
    // out.
    if (e.total_bytes > 0) {
        // 250 bytes instead of 1000 gives (0.25 - 1) * 100 = -75, shown as "−75%"; 1200 instead of
        // 1000 gives "+20%". The sign is chosen separately because the number printed is the
        // rounded absolute value.
        const double change = (static_cast<double>(e.estimated_bytes) / static_cast<double>(e.total_bytes) - 1) * 100;
        text += fmt::format(" ({}{}%)", change >= 0 ? "+" : "\u2212", static_cast<long long>(std::lround(std::fabs(change))));
    }
    if (!current) return {text, Tone::Muted};
    // An equal size still counts as a success; just a larger result is a warning.
    return {text, e.estimated_bytes > e.total_bytes ? Tone::Warning : Tone::Success};
}

std::optional<std::string> convert_selection_summary(const EstimateShown& shown) {
    const auto* e = std::get_if<SizeEstimate>(&shown);
    if (!e || e->files == 0) return std::nullopt;
    std::string text = format_item_count(e->files);
    // Fewer samples than files means the figure was extrapolated, and the line says so: 12 samples
    // of 120 files add "estimated from 12 of them".
    if (e->samples < e->files) text = trf("{} · estimated from {} of them", text, e->samples);
    return text;
}

// Gives either a job ready to queue or the text explaining why there is none. A job without a
// destination writes next to the originals. The dialog is left unchanged, so after a refusal the
// user can correct the field and confirm again.
std::variant<ConvertJob, std::string> convert_answer(const ConvertDialog& dialog, const std::string& active_folder) {
    // Everything a file name cannot hold is refused, control characters
    // included: the suffix becomes part of every output's name.
    if (!convert_suffix_acceptable(dialog.options.suffix))
        return std::string(tr("Invalid character in the name suffix"));
    std::optional<std::string> destination;
    if (dialog.to_folder) {
        std::string folder(trim_unicode_space(dialog.folder));
        if (folder.empty()) return std::string(tr("Specify the destination folder"));
        // A relative folder is taken from the active panel's: "out" while it shows /pics becomes
        // /pics/out.
        if (!path_is_absolute(folder)) folder = path_join(active_folder, folder);
        auto meta = platform::stat_path(folder, platform::Follow::Yes);
        // A path that cannot be examined, such as one that does not exist yet, is let through; the
        // refusal is for something that exists and is not a folder. Links are followed, so a link
        // to a folder is accepted.
        if (meta && !meta->is_dir()) return std::string(tr("The destination must be a folder"));
        destination = std::move(folder);
    }
    return ConvertJob{dialog.items, dialog.options, std::move(destination)};
}

void convert_dialog_open(App& app) {
    const Panel& tab = active_tab(app);
    std::vector<std::string> items;
    for (std::string& path : panel_targets(tab)) {
        auto meta = platform::stat_path(path, platform::Follow::Yes);
        // Folders are kept whatever their name, while other entries must have an image path. An
        // entry whose details cannot be read is therefore judged by its path alone.
        if ((meta && meta->is_dir()) || is_image_input_path(path)) items.push_back(std::move(path));
    }
    if (items.empty()) {
        show_toast(app.toast, std::string(tr("Select images or folders with images")), true);
        return;
    }
    auto d = std::make_shared<ConvertDialog>();
    d->items = std::move(items);
    const ConvertMemory& memory = convert_memory();
    d->options = memory.options.value_or(convert_default_options());
    // Both start equal, so the first frame does not take the remembered choice for a fresh switch
    // and move the keyboard focus to the folder field.
    d->to_folder = d->to_folder_seen = memory.to_folder;
    const auto [here, other] = source_and_target_folders(app);
    // Falls back to the active panel's folder when there is no other one to offer.
    d->folder = memory.to_other && other ? *other : here;
    // Set in advance so that opening does not count as a change of settings.
    d->changed_key = estimate_key_of(d->options);
    app.dialog = ConvertImagesDialog{std::move(d)};
}

DialogEnding convert_dialog_frame(App& app, ConvertDialog& d, const DialogKeys& keys, WindowControl& window) {
    // Leaves before anything is drawn; the remembered choices are those stored by the previous
    // frame.
    if (keys.close_request) return DialogEnding::Close;
    estimate_keep_current(d, window, app.repaint);
    bool convert = false, cancel = false;
    const auto [here, other] = source_and_target_folders(app);
    std::string subtitle;
    if (d.items.size() == 1) {
        subtitle = to_valid_utf8(path_file_name(d.items[0]).value_or(""));
    } else {
        subtitle = format_item_count(d.items.size());
    }
    DialogFrame frame{"convert-images", 560, 22, 16, true};
    frame.keep_place = true;  // its height follows the format, the estimate and the suffix
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Image, kDialogAccent, tr("Convert images"), subtitle);
        caption(tr("Format"));
        // Five tiles share a row with four gaps of 8 points, 32 in all: 516 points of content give
        // tiles 96.8 wide.
        const float tile_width = (ImGui::GetContentRegionAvail().x - 32) / 5;
        for (std::size_t i = 0; i < std::size(kFormats); ++i) {
            // Indexes 0 and 5 start a new row; the others continue the current one.
            if (i % 5 != 0) ImGui::SameLine(0, 8);
            if (format_tile(kFormatNames[i], d.options.format == kFormats[i], tile_width))
                d.options.format = kFormats[i];
            if (ImGui::IsItemHovered()) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ImGui::SetTooltip("%s", std::string(format_hint(kFormats[i])).c_str());
            }
        }
        label(format_hint(d.options.format), FontFamily::Proportional, 12.5f, colors::muted_text());
        // Read after the tiles, so the controls below already follow a format clicked in this
        // frame.
        const ImageFormat f = d.options.format;
        bool quality_block = f == ImageFormat::Jpeg || f == ImageFormat::Avif;
        if (f == ImageFormat::WebP) {
            ImGui::Checkbox(std::string(tr("Lossless")).c_str(), &d.options.lossless);
            quality_block = !d.options.lossless;
        }
        if (f == ImageFormat::Png) {
            caption(tr("Compression (lossless)"));
            const std::string_view levels[] = {tr("Fast"), tr("Default"), tr("Best compression")};
            for (int level = 0; level < 3; ++level) {
                if (level > 0) ImGui::SameLine();
                if (ImGui::RadioButton(std::string(levels[level]).c_str(), d.options.png_compression == level))
                    d.options.png_compression = static_cast<std::uint8_t>(level);
            }
        }
        if (quality_block) {
            caption(tr("Quality"));
            int quality = effective_quality(d.options);
            // Leaves 140 points of the row free but never makes the slider narrower than 120; 516
            // available gives 376.
            ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 140, 120.0f));
            ImGui::SliderInt("##quality", &quality, 1, 100, "%d%%");
            // Written back whenever the slider is drawn, moved or not, so the value shown is also
            // the one stored.
            d.options.quality = quality;
            label(convert_quality_hint(quality), FontFamily::Proportional, 12.5f, colors::muted_text());
            if (f == ImageFormat::Jpeg)
                label(tr("Transparent areas become white"), FontFamily::Proportional, 12.5f, colors::muted_text());
        }
        space_y(2);
        // The key is computed again after the controls above, so a changed setting mutes the old
        // figure in the same frame.
        estimate_panel(d, convert_estimate_text(d.shown, d.shown_key == estimate_key_of(d.options)));
        caption(tr("Save to"));
        // Both panel buttons are judged by the folder as it stood before either was clicked. A
        // typed folder that matches neither panel leaves both unmarked.
        const std::string folder_before = d.folder;
        if (ImGui::RadioButton(std::string(tr("Next to the originals")).c_str(), !d.to_folder)) d.to_folder = false;
        ImGui::SameLine();
        if (ImGui::RadioButton(std::string(tr("To this panel")).c_str(),
                               d.to_folder && same_folder(folder_before, here))) {
            d.to_folder = true;
            d.folder = here;
            // Remembered at the click, as the path in the field could not tell later which panel
            // was meant.
            convert_memory().to_other = false;
        }
        if (other) {
            ImGui::SameLine();
            if (ImGui::RadioButton(std::string(tr("To the other panel")).c_str(),
                                   d.to_folder && same_folder(folder_before, *other))) {
                d.to_folder = true;
                d.folder = *other;
                convert_memory().to_other = true;
            }
        }
        if (d.to_folder) {
            if (d.focus_folder) {
                ImGui::SetKeyboardFocusHere();
                d.focus_folder = false;
            }
            ImGui::SetNextItemWidth(-1);
            text_edit("##convert-folder", d.folder, TextEditOptions{});
            // A field also loses its focus through a click elsewhere; requiring Enter in the same
            // frame makes just the deliberate key press start the conversion.
            if (ImGui::IsItemDeactivated() && keys.enter) convert = true;
        }
        label(tr("Add to name"), FontFamily::Proportional, 13, colors::muted_text());
        ImGui::SameLine();
        if (d.focus_suffix) {
            ImGui::SetKeyboardFocusHere();
            d.focus_suffix = false;
        }
        ImGui::SetNextItemWidth(140);
        text_edit("##convert-suffix", d.options.suffix, TextEditOptions{});
        if (ImGui::IsItemDeactivated() && keys.enter) convert = true;
        if (!d.to_folder && d.options.suffix.empty())
            label(empty_suffix_warning(), FontFamily::Proportional, 12.5f, kWarningOrange);
        ImGui::Checkbox(std::string(tr("Overwrite existing files")).c_str(), &d.options.replace_existing);
        ImGui::Checkbox(std::string(tr("Keep file modification date")).c_str(), &d.options.keep_modified_time);
        if (f == ImageFormat::Jpeg || f == ImageFormat::Png) {
            ImGui::Checkbox(std::string(tr("Keep original EXIF (date taken and GPS location)")).c_str(),
                            &d.options.keep_exif);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s",
                                  std::string(tr("Copies the photo’s embedded metadata, including camera settings, "
                                                 "into the exported image."))
                                      .c_str());
        }
        space_y(10);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(tr("Convert"), kDialogAccent, rgb(0xFFFFFF)).clicked) convert = true;
            });
            row.add([&] {
                if (dialog_row_button(tr("Cancel")).clicked) cancel = true;
            });
        });
    });
    // Compared after drawing, so whichever button made the switch is covered. On a change to a
    // folder, the field takes the focus in the next frame, once, and the user can type at once.
    if (d.to_folder != d.to_folder_seen) {
        d.to_folder_seen = d.to_folder;
        d.focus_folder = d.to_folder;
    }
    ConvertMemory& memory = convert_memory();
    // Stored in each frame that gets this far, before the buttons are acted on, so Cancel keeps
    // the choices too.
    memory.options = d.options;
    memory.to_folder = d.to_folder;
    // Keeps the spinner turning and the channel polled, about ten times a second, while an
    // estimate runs.
    if (d.running) window.repaint_after(0.1);
    if (cancel) return DialogEnding::Close;
    if (!convert) return DialogEnding::Keep;
    auto answer = convert_answer(d, active_folder(app));
    // A refusal appears as a toast over the open dialog, so nothing entered is lost.
    if (auto* refusal = std::get_if<std::string>(&answer)) {
        show_toast(app.toast, std::move(*refusal), true);
        return DialogEnding::Keep;
    }
    enqueue_job(app, std::move(std::get<ConvertJob>(answer)));
    return DialogEnding::Close;
}

}  // namespace varnwick
