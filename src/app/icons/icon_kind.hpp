/*
 * Numbers the glyphs the painter can draw, from 0 to 63.
 */
#pragma once
// The catalogue of vector glyphs; 64 means no icon.

#include <cstdint>

namespace varnwick {

// Stored favourites hold these numbers, so a new kind must not shift the existing ones.
enum class IconKind : std::uint8_t {
  Search, Home, Pc, FullScreen, ScreenOff, Camera, Crop, Steps, ScreenLines, Sun,
  Contrast, Drop, SpeakerMuted, Document, Download, Image, Music, SkipBack, PlayPause, SkipForward,
  FastForward, Stop, Video, Drive, Eye, Trash, Pencil, Plus, Copy, ArrowLeft,
  ArrowRight, ArrowUp, ArrowDown, Minus, Refresh, Desktop, Gear, NewFolder, ChevronDown, ChevronRight,
  Close, Face, Help, Folder, Star, Heart, Bookmark, Cloud, Code, Work,
  Book, Archive, Game, Joystick, Scissors, Clipboard, Check, Extract, Info, Terminal,
  Tiles, UsbStick, Keyboard, Phone,
  None = 64,
};

// Equal to None, so one comparison against it rejects None and larger values.
inline constexpr int icon_glyph_count = 64;

}  // namespace varnwick
