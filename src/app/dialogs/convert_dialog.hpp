#pragma once
// "Convert images": the output format and its options for the pictures and
// folders targeted in the active pane, a live estimate of the size after
// conversion, and one queued Convert job.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/job.hpp"
#include "domain/theme_presets.hpp"
#include "infra/imgconv/imgconv_estimate.hpp"

namespace varnwick {

struct App;
struct DialogKeys;
enum class DialogEnding;
class WindowControl;

// The option values that change the estimate.
struct EstimateKey {
    bool lossless = false;
    std::uint8_t png_compression = 1;
    ImageFormat format = ImageFormat::WebP;
    int quality = 85;
    bool exif = false;
    friend bool operator==(const EstimateKey&, const EstimateKey&) = default;
};
EstimateKey estimate_key_of(const ConvertSettings& settings);

struct EstimatePending {};
struct EstimateFailed {};
using EstimateShown = std::variant<EstimatePending, EstimateFailed, SizeEstimate>;

struct ConvertDialog {
    std::vector<std::string> items;
    ConvertSettings options;
    std::string folder;
    bool to_folder = false;
    bool to_folder_seen = false;
    bool focus_folder = false;
    bool focus_suffix = true;
    EstimateKey shown_key;
    EstimateShown shown;
    struct Running {
        Receiver<std::optional<SizeEstimate>> receiver;
        CancelFlag cancel;
        EstimateKey key;
    };
    std::optional<Running> running;
    double changed_at = -1e300;
    EstimateKey changed_key;

    ConvertDialog() = default;
    ConvertDialog(const ConvertDialog&) = delete;
    ConvertDialog& operator=(const ConvertDialog&) = delete;
    ~ConvertDialog();  // a running estimate is told to stop
};

// The defaults of a first opening: WebP 85 %, suffix "_conv", keep the date.
ConvertSettings convert_default_options();

// The quality hint: 1–49, 50–74, 75–89, 90–100.
std::string_view convert_quality_hint(int quality);

// "≈ 2.86 MB instead of 11.4 MB (−75%)" and whether it is larger (orange)
// or not (green); the pending and failed texts otherwise. `current`: the
// shown result belongs to the options on screen.
struct EstimateLook {
    std::string text;
    enum class Tone { Muted, Warning, Success } tone = Tone::Muted;
};
EstimateLook convert_estimate_text(const EstimateShown& shown, bool current);
// "12 items · estimated from 4 of them"; none unless files were found.
std::optional<std::string> convert_selection_summary(const EstimateShown& shown);

// The job the Convert button queues, or the refusal that keeps the dialog
// open. A relative folder starts from `active_folder`.
std::variant<ConvertJob, std::string> convert_answer(const ConvertDialog& dialog, const std::string& active_folder);

// Opens the dialog for the active pane's targets, or says why not.
void convert_dialog_open(App& app);

DialogEnding convert_dialog_frame(App& app, ConvertDialog& dialog, const DialogKeys& keys, WindowControl& window);

}  // namespace varnwick
