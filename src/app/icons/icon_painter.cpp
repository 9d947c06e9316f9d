/*
 * Draws the vector glyphs into a Dear ImGui draw list. icon_paint turns away what can't be seen,
 * then packs the target rectangle, colour and stroke width into a Glyph. paint picks the shape by
 * kind and builds it from the Glyph's helpers, which scale fractions of the rectangle to pixels
 * and append to the draw list. Stroke widths and corner roundings stay in pixels, so lines keep
 * their weight as a glyph grows. Nothing is remembered between calls.
 */
#include "app/icons/icon_painter.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace varnwick {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

float deg(float d) { return d * pi / 180.0f; }

// Coordinates are fractions of the rectangle; radii of frames are pixels.
struct Glyph {
    // Borrowed for the duration of one icon_paint call.
    ImDrawList* dl;
    float left, top, w, h;
    ImU32 col;
    // Stroke width in pixels, from icon_stroke.
    float s;

    ImVec2 p(float x, float y) const { return ImVec2(left + x * w, top + y * h); }
    // Measured on the shorter side, so rings stay round in an oblong rectangle: r = 0.25 in 40 by
    // 20 pixels is 5 pixels.
    float len(float r) const { return r * std::min(w, h); }

    // A negative width, the default, stands for the glyph's own stroke.
    void line(float x0, float y0, float x1, float y1, float width = -1) const {
        dl->AddLine(p(x0, y0), p(x1, y1), col, width < 0 ? s : width);
    }
    std::vector<ImVec2> points(std::initializer_list<float> xy) const {
        std::vector<ImVec2> out;
        // Numbers are read in x, y pairs, so the list must have an even count; with an odd one the
        // iterator would step over the end.
        for (auto it = xy.begin(); it != xy.end(); it += 2) out.push_back(p(it[0], it[1]));
        return out;
    }
    // Strokes a path. The toolkit mitres every join without limit, so a path
    // is broken at its sharp corners (cusps of the heart, star points), which
    // get a round joint instead of a long spike.
    void path(const std::vector<ImVec2>& pts, bool closed) const {
        const int n = static_cast<int>(pts.size());
        auto sharp = [&](int i) {
            // The ends of an open path have one neighbour and therefore no join.
            if (!closed && (i == 0 || i == n - 1)) return false;
            // Neighbours wrap around for closed paths; adding n keeps the index from going
            // negative at i = 0.
            const ImVec2 a = pts[(i + n - 1) % n], b = pts[i], c = pts[(i + 1) % n];
            const ImVec2 d1(b.x - a.x, b.y - a.y), d2(c.x - b.x, c.y - b.y);
            const float l1 = std::sqrt(d1.x * d1.x + d1.y * d1.y), l2 = std::sqrt(d2.x * d2.x + d2.y * d2.y);
            // Repeated points have no direction, and the division below would be by zero.
            if (l1 <= 0 || l2 <= 0) return false;
            // The quotient is the cosine of the turn. Below -0.5 the path turns by more than 120
            // degrees, leaving an angle under 60. A square corner gives 0 and keeps its mitre.
            return (d1.x * d2.x + d1.y * d2.y) / (l1 * l2) < -0.5f;
        };
        std::vector<int> corners;
        for (int i = 0; i < n; ++i) {
            if (sharp(i)) corners.push_back(i);
        }
        if (corners.empty()) {
            dl->AddPolyline(pts.data(), n, col, closed ? ImDrawFlags_Closed : ImDrawFlags_None, s);
            return;
        }
        // Runs from corner to corner (around the end for a closed path).
        std::vector<int> cuts = corners;
        // An open path also runs from its start and to its end: 5 points with a corner at 2 give
        // the cuts 0, 2, 4.
        if (!closed) {
            cuts.insert(cuts.begin(), 0);
            cuts.push_back(n - 1);
        } else {
            // The first corner comes again one lap later, which closes the loop. The star has n =
            // 10 and corners 0, 2, 4, 6, 8; the added 10 makes a last run of points 8, 9 and 0.
            cuts.push_back(corners.front() + n);
        }
        for (std::size_t r = 0; r + 1 < cuts.size(); ++r) {
            std::vector<ImVec2> run;
            // Both cut points belong to the run, so neighbouring runs meet exactly at the corner.
            for (int i = cuts[r]; i <= cuts[r + 1]; ++i) run.push_back(pts[i % n]);
            dl->AddPolyline(run.data(), static_cast<int>(run.size()), col, ImDrawFlags_None, s);
        }
        // A disc as wide as the stroke covers the wedge left open between two runs.
        for (int i : corners) dl->AddCircleFilled(pts[i], s * 0.5f, col);
    }
    void polyline(std::initializer_list<float> xy) const { path(points(xy), false); }
    void outline(std::initializer_list<float> xy) const { path(points(xy), true); }
    // The points must form a convex shape, as the toolkit's fill does not handle hollows.
    void fill(const std::vector<ImVec2>& pts) const {
        dl->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), col);
    }
    void filled(std::initializer_list<float> xy) const { fill(points(xy)); }
    // The 0 leaves the number of segments to the toolkit, which picks it by radius.
    void ring(float cx, float cy, float r) const { dl->AddCircle(p(cx, cy), len(r), col, 0, s); }
    void dot(float cx, float cy, float r) const { dl->AddCircleFilled(p(cx, cy), len(r), col); }
    void frame(float x0, float y0, float x1, float y1, float rounding, bool inside = false) const {
        ImVec2 a = p(x0, y0), b = p(x1, y1);
        // A stroke is centred on its path, so half of it would lie outside the given edges. Moving
        // in by half a stroke puts the outer edge on them: 1 pixel per side for a stroke of 2.
        if (inside) {
            a = ImVec2(a.x + s * 0.5f, a.y + s * 0.5f);
            b = ImVec2(b.x - s * 0.5f, b.y - s * 0.5f);
        }
        dl->PathRect(a, b, rounding);
        dl->PathStroke(col, ImDrawFlags_Closed, s);
    }
    void block(float x0, float y0, float x1, float y1, float rounding = 0) const {
        dl->AddRectFilled(p(x0, y0), p(x1, y1), col, rounding);
    }
    // Angle 0 points right and, with y growing downwards, 90 points down, so rising angles turn
    // clockwise. The radius scales with each axis on its own, so in an oblong rectangle this
    // follows an ellipse, unlike ring.
    ImVec2 polar(float cx, float cy, float r, float angle_deg) const {
        return p(cx + r * std::cos(deg(angle_deg)), cy + r * std::sin(deg(angle_deg)));
    }
    // Points of an arc from a0 to a1 (degrees) in `segments` equal steps.
    void arc(std::vector<ImVec2>& out, float cx, float cy, float r, float a0, float a1, int segments) const {
        // Both ends are included, giving segments + 1 points, and segments must not be 0. Points
        // are appended, so several arcs can form one path; a1 below a0 runs anticlockwise.
        for (int k = 0; k <= segments; ++k) {
            out.push_back(polar(cx, cy, r, a0 + (a1 - a0) * static_cast<float>(k) / static_cast<float>(segments)));
        }
    }
    // Starts at the right and spaces the rays evenly around the centre: 8 rays stand 45 degrees
    // apart.
    void rays(int count, float r0, float r1, float width) const {
        for (int k = 0; k < count; ++k) {
            const float a = 360.0f * static_cast<float>(k) / static_cast<float>(count);
            dl->AddLine(polar(0.5f, 0.5f, r0, a), polar(0.5f, 0.5f, r1, a), col, width);
        }
    }
};

// Expects a kind that icon_paint has let through. There is no default case, so a compiler can warn
// when a new kind has no drawing.
void paint(const Glyph& g, IconKind kind) {
    switch (kind) {
        case IconKind::Search:
            g.ring(0.44f, 0.44f, 0.25f);
            // In a square the ring crosses the diagonal at 0.44 + 0.25 * 0.707, about 0.62, so the
            // handle starts right at its rim.
            g.line(0.63f, 0.63f, 0.84f, 0.84f);
            break;
        case IconKind::Home:
            g.polyline({0.14f, 0.5f, 0.5f, 0.18f, 0.86f, 0.5f});
            // The walls start at 0.4 because the roof line passes x = 0.26 at about 0.39, so they
            // meet it without poking through.
            g.polyline({0.26f, 0.4f, 0.26f, 0.82f, 0.74f, 0.82f, 0.74f, 0.4f});
            g.polyline({0.43f, 0.82f, 0.43f, 0.6f, 0.57f, 0.6f, 0.57f, 0.82f});
            break;
        case IconKind::Pc:
            g.frame(0.12f, 0.2f, 0.88f, 0.66f, 2);
            g.line(0.5f, 0.66f, 0.5f, 0.82f);
            g.line(0.32f, 0.82f, 0.68f, 0.82f);
            break;
        case IconKind::FullScreen:
            g.polyline({0.36f, 0.12f, 0.12f, 0.12f, 0.12f, 0.36f});
            g.polyline({0.64f, 0.12f, 0.88f, 0.12f, 0.88f, 0.36f});
            g.polyline({0.36f, 0.88f, 0.12f, 0.88f, 0.12f, 0.64f});
            g.polyline({0.64f, 0.88f, 0.88f, 0.88f, 0.88f, 0.64f});
            break;
        case IconKind::ScreenOff:
            // Drawn inside its edges, unlike most frames here, so the stroke doesn't widen the
            // screen.
            g.frame(0.1f, 0.2f, 0.9f, 0.8f, 2, true);
            g.line(0.14f, 0.9f, 0.86f, 0.1f);
            break;
        case IconKind::Camera:
            g.outline({0.08f, 0.3f, 0.29f, 0.3f, 0.37f, 0.16f, 0.62f, 0.16f, 0.7f, 0.3f, 0.92f, 0.3f, 0.92f, 0.83f,
                       0.08f, 0.83f});
            g.ring(0.5f, 0.55f, 0.16f);
            break;
        case IconKind::Crop:
            g.polyline({0.27f, 0.07f, 0.27f, 0.73f, 0.94f, 0.73f});
            g.polyline({0.07f, 0.27f, 0.73f, 0.27f, 0.73f, 0.94f});
            break;
        case IconKind::Steps:
            g.block(0.12f, 0.56f, 0.37f, 0.81f);
            g.block(0.37f, 0.31f, 0.62f, 0.56f);
            g.block(0.62f, 0.06f, 0.87f, 0.31f);
            break;
        case IconKind::ScreenLines:
            g.frame(0.1f, 0.2f, 0.9f, 0.8f, 2, true);
            g.line(0.26f, 0.41f, 0.74f, 0.41f);
            g.line(0.26f, 0.59f, 0.74f, 0.59f);
            break;
        case IconKind::Sun:
            g.ring(0.5f, 0.5f, 0.19f);
            // The rays begin at 0.33, well clear of the disc's 0.19, which keeps a gap at small
            // sizes.
            g.rays(8, 0.33f, 0.46f, g.s);
            break;
        case IconKind::Contrast: {
            g.ring(0.5f, 0.5f, 0.36f);
            std::vector<ImVec2> half;
            // From -90 to 90 degrees the arc goes from the top over the right to the bottom. The
            // fill closes it along the vertical diameter, so the right half is solid, and a half
            // disc is convex as fill requires.
            g.arc(half, 0.5f, 0.5f, 0.36f, -90.0f, 90.0f, 12);
            g.fill(half);
            break;
        }
        case IconKind::Drop:
            // The tip turns by about 110 degrees, under the limit in path, so it keeps a pointed
            // mitre.
            g.outline({0.5f, 0.07f, 0.78f, 0.47f, 0.81f, 0.64f, 0.72f, 0.8f, 0.57f, 0.89f, 0.41f, 0.89f, 0.25f, 0.79f,
                       0.19f, 0.64f, 0.22f, 0.47f});
            break;
        case IconKind::SpeakerMuted:
            g.outline({0.09f, 0.39f, 0.27f, 0.39f, 0.48f, 0.19f, 0.48f, 0.81f, 0.27f, 0.61f, 0.09f, 0.61f});
            g.line(0.62f, 0.37f, 0.88f, 0.63f);
            g.line(0.88f, 0.37f, 0.62f, 0.63f);
            break;
        case IconKind::Document:
            g.outline({0.24f, 0.12f, 0.58f, 0.12f, 0.78f, 0.32f, 0.78f, 0.88f, 0.24f, 0.88f});
            for (float y : {0.46f, 0.6f, 0.74f}) g.line(0.36f, y, 0.66f, y);
            break;
        case IconKind::Download:
            g.line(0.5f, 0.16f, 0.5f, 0.64f);
            // The shaft above stops at 0.64, just short of this tip at 0.65, so its blunt end
            // doesn't show beyond the arrowhead.
            g.polyline({0.31f, 0.46f, 0.5f, 0.65f, 0.69f, 0.46f});
            g.line(0.2f, 0.84f, 0.8f, 0.84f);
            break;
        case IconKind::Image:
            g.frame(0.12f, 0.18f, 0.88f, 0.82f, 2);
            g.polyline({0.18f, 0.76f, 0.4f, 0.52f, 0.56f, 0.66f, 0.67f, 0.56f, 0.84f, 0.72f});
            g.dot(0.66f, 0.37f, 0.07f);
            break;
        case IconKind::Music:
            g.line(0.4f, 0.74f, 0.4f, 0.22f);
            g.line(0.4f, 0.22f, 0.76f, 0.15f);
            g.line(0.76f, 0.15f, 0.76f, 0.66f);
            g.dot(0.32f, 0.75f, 0.1f);
            g.dot(0.68f, 0.67f, 0.1f);
            break;
        case IconKind::SkipBack:
            g.filled({0.82f, 0.17f, 0.35f, 0.5f, 0.82f, 0.83f});
            g.line(0.2f, 0.18f, 0.2f, 0.82f);
            break;
        case IconKind::PlayPause:
            g.filled({0.08f, 0.17f, 0.5f, 0.5f, 0.08f, 0.83f});
            g.block(0.57f, 0.18f, 0.68f, 0.82f);
            g.block(0.8f, 0.18f, 0.91f, 0.82f);
            break;
        case IconKind::SkipForward:
            g.filled({0.18f, 0.17f, 0.65f, 0.5f, 0.18f, 0.83f});
            g.line(0.8f, 0.18f, 0.8f, 0.82f);
            break;
        case IconKind::FastForward:
            g.filled({0.08f, 0.18f, 0.5f, 0.5f, 0.08f, 0.82f});
            // Starts at 0.49, slightly before the first triangle's tip at 0.5, so no gap opens
            // between the two.
            g.filled({0.49f, 0.18f, 0.91f, 0.5f, 0.49f, 0.82f});
            break;
        case IconKind::Stop:
            g.block(0.19f, 0.19f, 0.81f, 0.81f, 1);
            break;
        case IconKind::Video:
            g.frame(0.1f, 0.28f, 0.64f, 0.72f, 2);
            g.outline({0.64f, 0.44f, 0.9f, 0.3f, 0.9f, 0.7f, 0.64f, 0.56f});
            break;
        case IconKind::Drive:
            g.frame(0.12f, 0.22f, 0.88f, 0.78f, 3);
            g.line(0.12f, 0.56f, 0.88f, 0.56f);
            g.dot(0.72f, 0.67f, 0.05f);
            break;
        case IconKind::Eye: {
            std::vector<ImVec2> lids;
            // The upper lid, left to right: the sine is 0 at both corners and lifts the middle by
            // 0.24, to y = 0.26.
            for (int k = 0; k <= 14; ++k) {
                const float t = static_cast<float>(k) / 14.0f;
                lids.push_back(g.p(0.1f + 0.8f * t, 0.5f - 0.24f * std::sin(pi * t)));
            }
            // The lower lid runs back from 13 to 1. Points 14 and 0 are already there as the
            // corners, and repeating them would make segments of length 0.
            for (int k = 13; k >= 1; --k) {
                const float t = static_cast<float>(k) / 14.0f;
                lids.push_back(g.p(0.1f + 0.8f * t, 0.5f + 0.24f * std::sin(pi * t)));
            }
            g.path(lids, true);
            g.ring(0.5f, 0.5f, 0.11f);
            break;
        }
        case IconKind::Trash:
            g.line(0.18f, 0.28f, 0.82f, 0.28f);
            g.polyline({0.4f, 0.28f, 0.4f, 0.16f, 0.6f, 0.16f, 0.6f, 0.28f});
            g.polyline({0.26f, 0.28f, 0.3f, 0.86f, 0.7f, 0.86f, 0.74f, 0.28f});
            g.line(0.43f, 0.42f, 0.43f, 0.72f);
            g.line(0.57f, 0.42f, 0.57f, 0.72f);
            break;
        case IconKind::Pencil:
            g.outline({0.2f, 0.8f, 0.24f, 0.62f, 0.66f, 0.2f, 0.8f, 0.34f, 0.38f, 0.76f});
            g.line(0.58f, 0.28f, 0.72f, 0.42f);
            break;
        case IconKind::Plus:
            g.line(0.5f, 0.22f, 0.5f, 0.78f);
            g.line(0.22f, 0.5f, 0.78f, 0.5f);
            break;
        case IconKind::Copy:
            g.frame(0.34f, 0.34f, 0.84f, 0.84f, 2);
            // Left open where the front sheet begins, at 0.34, so the hidden part of the rear
            // sheet isn't drawn.
            g.polyline({0.66f, 0.34f, 0.66f, 0.16f, 0.16f, 0.16f, 0.16f, 0.66f, 0.34f, 0.66f});
            break;
        case IconKind::ArrowLeft:
            g.line(0.2f, 0.5f, 0.82f, 0.5f);
            g.polyline({0.42f, 0.28f, 0.2f, 0.5f, 0.42f, 0.72f});
            break;
        case IconKind::ArrowRight:
            g.line(0.18f, 0.5f, 0.8f, 0.5f);
            g.polyline({0.58f, 0.28f, 0.8f, 0.5f, 0.58f, 0.72f});
            break;
        case IconKind::ArrowUp:
            g.line(0.5f, 0.18f, 0.5f, 0.82f);
            g.polyline({0.28f, 0.4f, 0.5f, 0.18f, 0.72f, 0.4f});
            break;
        case IconKind::ArrowDown:
            g.line(0.5f, 0.18f, 0.5f, 0.82f);
            g.polyline({0.28f, 0.6f, 0.5f, 0.82f, 0.72f, 0.6f});
            break;
        case IconKind::Minus:
            g.line(0.22f, 0.5f, 0.78f, 0.5f);
            break;
        case IconKind::Refresh: {
            std::vector<ImVec2> arc;
            // Falling angles run anticlockwise over the top, left and bottom: 288 degrees in 20
            // steps of 14.4. The remaining 72 degrees at the upper right are the gap for the
            // arrowhead.
            g.arc(arc, 0.5f, 0.5f, 0.30f, -63.0f, -351.0f, 20);
            g.path(arc, false);
            g.polyline({0.62f, 0.14f, 0.72f, 0.28f, 0.56f, 0.36f});
            break;
        }
        case IconKind::Desktop:
            g.frame(0.14f, 0.2f, 0.86f, 0.8f, 3);
            g.line(0.5f, 0.2f, 0.5f, 0.8f);
            break;
        case IconKind::Gear:
            // The teeth start at 0.26, just within the ring at 0.27, so they join it. They are
            // thicker than the other lines: 3.2 pixels at a stroke of 2.
            g.rays(8, 0.26f, 0.40f, 1.6f * g.s);
            g.ring(0.5f, 0.5f, 0.27f);
            g.ring(0.5f, 0.5f, 0.10f);
            break;
        case IconKind::NewFolder:
            // The outline stops short on the right and at the bottom, leaving that corner free for
            // the plus sign around (0.78, 0.78).
            g.polyline({0.86f, 0.5f, 0.86f, 0.32f, 0.48f, 0.32f, 0.4f, 0.2f, 0.1f, 0.2f, 0.1f, 0.8f, 0.54f, 0.8f});
            g.line(0.78f, 0.6f, 0.78f, 0.96f);
            g.line(0.6f, 0.78f, 0.96f, 0.78f);
            break;
        case IconKind::ChevronDown:
            g.polyline({0.28f, 0.4f, 0.5f, 0.62f, 0.72f, 0.4f});
            break;
        case IconKind::ChevronRight:
            g.polyline({0.38f, 0.22f, 0.64f, 0.5f, 0.38f, 0.78f});
            break;
        case IconKind::Close:
            g.line(0.28f, 0.28f, 0.72f, 0.72f);
            g.line(0.72f, 0.28f, 0.28f, 0.72f);
            break;
        case IconKind::Face:
            g.ring(0.13f, 0.51f, 0.1f);
            g.ring(0.87f, 0.51f, 0.1f);
            g.ring(0.5f, 0.5f, 0.32f);
            g.dot(0.39f, 0.45f, 0.044f);
            g.dot(0.61f, 0.45f, 0.044f);
            g.polyline({0.37f, 0.59f, 0.5f, 0.65f, 0.63f, 0.59f});
            break;
        case IconKind::Help:
            g.ring(0.5f, 0.5f, 0.38f);
            g.polyline({0.4f, 0.4f, 0.43f, 0.31f, 0.5f, 0.28f, 0.57f, 0.31f, 0.6f, 0.39f, 0.5f, 0.5f, 0.5f, 0.58f});
            g.dot(0.5f, 0.7f, 0.045f);
            break;
        case IconKind::Folder:
            g.outline({0.1f, 0.2f, 0.4f, 0.2f, 0.48f, 0.32f, 0.9f, 0.32f, 0.9f, 0.8f, 0.1f, 0.8f});
            g.line(0.1f, 0.42f, 0.9f, 0.42f);
            break;
        case IconKind::Star: {
            std::vector<ImVec2> pts;
            // Ten points 36 degrees apart, starting at the top, with outer and inner radius in
            // turn. The five tips have an angle of about 42 degrees, so path breaks there; the
            // inner corners are wide enough to be mitred.
            for (int k = 0; k < 10; ++k) {
                pts.push_back(
                    g.polar(0.5f, 0.53f, (k % 2 == 0) ? 0.40f : 0.17f, -90.0f + 36.0f * static_cast<float>(k)));
            }
            g.path(pts, true);
            break;
        }
        case IconKind::Heart: {
            std::vector<ImVec2> pts;
            // Samples a closed heart curve. t = 0 gives the notch, 0.46 - 0.024 * 5 = 0.34, and t
            // = pi the lower tip, 0.46 + 0.024 * 17 = 0.868; path rounds both cusps. The loop
            // stops before 40, which would repeat the first point.
            for (int k = 0; k < 40; ++k) {
                const float t = 2.0f * pi * static_cast<float>(k) / 40.0f;
                const float sn = std::sin(t);
                pts.push_back(g.p(0.5f + 0.024f * 16.0f * sn * sn * sn,
                                  0.46f - 0.024f * (13.0f * std::cos(t) - 5.0f * std::cos(2 * t) -
                                                    2.0f * std::cos(3 * t) - std::cos(4 * t))));
            }
            g.path(pts, true);
            break;
        }
        case IconKind::Bookmark:
            // The two lower points have a turn with cosine -0.64, so path gives them round joints;
            // the notch between them is mitred.
            g.outline({0.26f, 0.12f, 0.74f, 0.12f, 0.74f, 0.88f, 0.5f, 0.68f, 0.26f, 0.88f});
            break;
        case IconKind::Cloud: {
            std::vector<ImVec2> pts;
            // Three arcs, left, top and right, joined clockwise into one outline. The outer two
            // end at the same height, 0.58 + 0.14 and 0.60 + 0.12, both 0.72, so the closing line
            // is a level base. The last one ends at 450 rather than 90 to keep the angle rising.
            g.arc(pts, 0.28f, 0.58f, 0.14f, 90.0f, 252.0f, 10);
            g.arc(pts, 0.5f, 0.44f, 0.20f, 189.0f, 333.0f, 10);
            g.arc(pts, 0.74f, 0.60f, 0.12f, 252.0f, 450.0f, 10);
            g.path(pts, true);
            break;
        }
        case IconKind::Code:
            g.polyline({0.34f, 0.26f, 0.1f, 0.5f, 0.34f, 0.74f});
            g.polyline({0.66f, 0.26f, 0.9f, 0.5f, 0.66f, 0.74f});
            g.line(0.56f, 0.2f, 0.44f, 0.8f);
            break;
        case IconKind::Work:
            g.frame(0.1f, 0.3f, 0.9f, 0.84f, 3);
            g.polyline({0.36f, 0.3f, 0.36f, 0.16f, 0.64f, 0.16f, 0.64f, 0.3f});
            g.line(0.1f, 0.54f, 0.9f, 0.54f);
            break;
        case IconKind::Book:
            g.outline({0.5f, 0.26f, 0.12f, 0.18f, 0.12f, 0.8f, 0.5f, 0.88f, 0.88f, 0.8f, 0.88f, 0.18f});
            g.line(0.5f, 0.26f, 0.5f, 0.88f);
            break;
        case IconKind::Archive:
            g.frame(0.1f, 0.16f, 0.9f, 0.36f, 2);
            g.polyline({0.16f, 0.36f, 0.16f, 0.86f, 0.84f, 0.86f, 0.84f, 0.36f});
            g.line(0.4f, 0.52f, 0.6f, 0.52f);
            break;
        case IconKind::Game:
            // The rounding grows with the glyph here, as a fixed few pixels would look square on a
            // large one: a width of 24 gives 4.8, rounded to 5.
            g.frame(0.08f, 0.28f, 0.92f, 0.74f, std::clamp(std::round(0.2f * g.w), 0.0f, 255.0f));
            g.line(0.3f, 0.42f, 0.3f, 0.6f);
            g.line(0.21f, 0.51f, 0.39f, 0.51f);
            g.dot(0.66f, 0.46f, 0.045f);
            g.dot(0.76f, 0.56f, 0.045f);
            break;
        case IconKind::Joystick:
            g.dot(0.62f, 0.22f, 0.14f);
            // Starts inside the knob, about 0.11 from its centre against a radius of 0.14, so the
            // two are joined.
            g.line(0.58f, 0.32f, 0.46f, 0.67f);
            g.frame(0.09f, 0.67f, 0.91f, 0.88f, 2);
            g.line(0.18f, 0.59f, 0.3f, 0.59f);
            break;
        case IconKind::Scissors:
            g.ring(0.3f, 0.74f, 0.12f);
            g.ring(0.7f, 0.74f, 0.12f);
            // Each blade starts at the rim of its own ring, about 0.12 from the centre, and
            // crosses to the other side.
            g.line(0.37f, 0.64f, 0.7f, 0.14f);
            g.line(0.63f, 0.64f, 0.3f, 0.14f);
            break;
        case IconKind::Clipboard:
            g.frame(0.2f, 0.2f, 0.8f, 0.88f, 2);
            g.frame(0.36f, 0.1f, 0.64f, 0.28f, 2);
            g.line(0.34f, 0.5f, 0.66f, 0.5f);
            g.line(0.34f, 0.66f, 0.58f, 0.66f);
            break;
        case IconKind::Check:
            g.polyline({0.2f, 0.52f, 0.42f, 0.72f, 0.8f, 0.3f});
            break;
        case IconKind::Extract:
            g.polyline({0.14f, 0.42f, 0.14f, 0.86f, 0.86f, 0.86f, 0.86f, 0.42f});
            g.line(0.5f, 0.12f, 0.5f, 0.62f);
            g.polyline({0.32f, 0.45f, 0.5f, 0.63f, 0.68f, 0.45f});
            break;
        case IconKind::Info:
            g.ring(0.5f, 0.5f, 0.38f);
            g.dot(0.5f, 0.32f, 0.045f);
            g.line(0.5f, 0.44f, 0.5f, 0.7f);
            break;
        case IconKind::Terminal:
            g.frame(0.1f, 0.18f, 0.9f, 0.82f, 3);
            g.polyline({0.26f, 0.38f, 0.42f, 0.52f, 0.26f, 0.66f});
            g.line(0.5f, 0.66f, 0.72f, 0.66f);
            break;
        case IconKind::Tiles:
            g.frame(0.16f, 0.16f, 0.47f, 0.47f, 2);
            g.frame(0.53f, 0.16f, 0.84f, 0.47f, 2);
            g.frame(0.16f, 0.53f, 0.47f, 0.84f, 2);
            g.frame(0.53f, 0.53f, 0.84f, 0.84f, 2);
            break;
        case IconKind::UsbStick:
            g.frame(0.3f, 0.38f, 0.7f, 0.9f, 3);
            g.frame(0.38f, 0.1f, 0.62f, 0.38f, 1);
            g.line(0.45f, 0.2f, 0.45f, 0.27f);
            g.line(0.55f, 0.2f, 0.55f, 0.27f);
            break;
        case IconKind::Keyboard:
            g.frame(0.08f, 0.24f, 0.92f, 0.76f, 3);
            // Two rows of five keys, with the line below as the space bar.
            for (float y : {0.4f, 0.53f}) {
                for (float x : {0.22f, 0.36f, 0.5f, 0.64f, 0.78f}) g.dot(x, y, 0.035f);
            }
            g.line(0.3f, 0.65f, 0.7f, 0.65f);
            break;
        case IconKind::Phone:
            g.frame(0.28f, 0.08f, 0.72f, 0.92f, 3);
            g.line(0.44f, 0.8f, 0.56f, 0.8f);
            break;
        // Not reached through icon_paint; it keeps the switch complete.
        case IconKind::None:
            break;
    }
}

}  // namespace

// 8.5 percent of the width, held between 1.2 and 2 pixels: 12 gives 1.2, 16 gives 1.36 and 24
// gives 2.
float icon_stroke(float width) { return std::min(2.0f, std::max(1.2f, 0.085f * width)); }

void icon_paint(ImDrawList* painter, ImVec2 min, ImVec2 max, IconKind kind, Rgba colour) {
    // Rejects None and numbers beyond it, which a cast from a stored value could produce.
    if (static_cast<int>(kind) >= icon_glyph_count || painter == nullptr) return;
    if (colour.a == 0) return;  // strokes of width 0, transparent fills: nothing to see
    const float w = max.x - min.x;
    const float h = max.y - min.y;
    // An empty or inverted rectangle would give zero or negative lengths and radii.
    if (w <= 0 || h <= 0) return;
    // The stroke follows the width alone, so the height has no effect on line weight.
    paint(Glyph{painter, min.x, min.y, w, h, to_imu32(colour), icon_stroke(w)}, kind);
}

}  // namespace varnwick
