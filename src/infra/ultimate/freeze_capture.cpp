/*
 * Captures a running C64 program into a cartridge file through remote memory reads and writes. It
 * recognises the program, saves $FD00-$FFFF, plants a routine there, points the IRQ vector at it,
 * copies memory and chip registers out while the routine holds the machine, and puts the pages
 * back before building the file. The saved pages are the source for the parameter block, the
 * snapshot and the restore. Host and routine talk through the command byte at $FFD6 and the status
 * byte at $FFD7. Checks before the first write only read, so a refusal there leaves the C64
 * unchanged.
 */
#include "infra/ultimate/freeze_capture.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "domain/freeze_cartridge.hpp"
#include "domain/freeze_code.hpp"
#include "infra/ultimate/ultimate_requests.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kPages = 0xFD00;  // the three interrupt pages
constexpr std::uint16_t kRoutine = 0xFE00;
constexpr std::uint16_t kHook = 0xFF40;
// Start of the 18 bytes shared with the routine, $FFD0-$FFE1; parameter_block lays them out, and
// the command and status bytes below lie inside them.
constexpr std::uint16_t kParams = 0xFFD0;
constexpr std::uint16_t kCommand = 0xFFD6;
constexpr std::uint16_t kStatus = 0xFFD7;
// Where a recognised program's NMI and IRQ vectors must point; recognise refuses other values.
constexpr std::uint16_t kNmiVector = 0x7C66;
constexpr std::uint16_t kIrqVector = 0x7C78;

Message setup_changed() { return msg("The active C64 program changed during capture setup."); }
Message pages_differ() { return msg("The original interrupt pages did not read back correctly."); }
Message stopped() { return msg("Freeze to CRT stopped: the program is closing."); }

// Whether the freeze was asked to stop; checked between its requests.
struct StopFlag {
    // Null means the capture cannot be stopped from outside.
    const std::atomic<bool>* flag = nullptr;
    bool set() const { return flag != nullptr && flag->load(); }
};

// The machine may be left changed: the user hears it and is told what to do.
Message cleanup_failed(Message why) {
    return msg("Could not verify capture cleanup: {} Reset the C64 before going on.", std::move(why));
}

// Holds for addresses from $FD00 up; a lower one would wrap to a huge offset. $FFFA gives 762, so
// the six vector bytes end exactly at 768.
std::size_t page_offset(std::uint16_t address) { return address - kPages; }

// The caller keeps the range inside the saved pages: $FFD0 with 18 bytes takes offsets 720 to 737.
Bytes slice(const Bytes& pages, std::uint16_t address, std::size_t count) {
    auto from = pages.begin() + static_cast<std::ptrdiff_t>(page_offset(address));
    return Bytes(from, from + static_cast<std::ptrdiff_t>(count));
}

// Looks at the last path component alone, so a dot in a folder name does not count. "GAME.CRT"
// passes; "game.crt.bak" and a bare ".crt" do not.
bool has_crt_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "crt";
}

// Here 404 is the good answer, meaning that no menu is on screen. A failure with status 0 had no
// HTTP answer, so its own text is passed on; other failures are judged by their status.
FreezeStatus menu_closed(const UltimateClient& client) {
    UltimateHttpRequest request;
    request.path = "machine:menu_screen";
    auto o = client.perform(request);
    if (o.failure && o.status == 0) return o.failure->description;
    if (o.status == 404) return {};
    if (o.status == 200) return msg("Close the Ultimate menu and start the game before capturing.");
    return msg("Cannot check the Ultimate menu (HTTP {}).", o.status);
}

// Low byte first, as the 6502 stores addresses: 0x66, 0x7C reads as 0x7C66.
std::uint16_t word_at(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The wizball flag later selects the NMI hook, the PAL and raster checks and the way the pages are
// put back.
struct Recognised {
    bool wizball = false;
    Bytes vectors;  // $FFFA-$FFFF as the program set them
};

// Identifies the program by its vectors and by the bytes at its handlers, using reads only. A
// failed request gives its own error; a mismatch gives the unsupported message.
Result<Recognised, Message> recognise(const UltimateClient& client) {
    const Message unsupported =
        msg("Freeze to CRT currently supports the RAM-resident OneLoad64 Wizball and the hardware test cartridge.");
    auto vectors = ultimate_read_memory(client, 0xFFFA, 6);
    if (!vectors.ok()) return vectors.error();
    auto irq = ultimate_read_memory(client, 0x7C78, 8);
    if (!irq.ok()) return irq.error();
    // Offsets 0 and 4 are the NMI and IRQ vectors; the reset vector at offset 2 is saved but not
    // compared.
    if (word_at(*vectors, 0) != kNmiVector || word_at(*vectors, 4) != kIrqVector) return unsupported;
    const Bytes wizball_irq{0x48, 0xAD, 0x19, 0xD0, 0x29, 0x01, 0xF0, 0xF8};
    const Bytes test_irq{0x48, 0xA9, 0x01, 0x8D, 0x19, 0xD0, 0xEE, 0x03};
    // Eight matching IRQ bytes are not enough: the handler's continuation and the NMI handler must
    // match too, since the hook will stand in front of that NMI handler.
    if (*irq == wizball_irq) {
        auto more = ultimate_read_memory(client, 0x7C80, 8);
        if (!more.ok()) return more.error();
        auto nmi = ultimate_read_memory(client, 0x7C66, 8);
        if (!nmi.ok()) return nmi.error();
        if (*more != Bytes{0x8D, 0x19, 0xD0, 0x98, 0x48, 0x8A, 0x48, 0xAC} ||
            *nmi != Bytes{0x48, 0xAD, 0x0D, 0xDD, 0x29, 0x01, 0xF0, 0x08})
            return unsupported;
        return Recognised{true, std::move(vectors).value()};
    }
    if (*irq == test_irq) {
        auto name = ultimate_read_memory(client, 0x7C50, 16);
        if (!name.ok()) return name.error();
        const std::string marker = "VW-FREEZE-TEST01";
        if (!std::equal(marker.begin(), marker.end(), name->begin())) return unsupported;
        return Recognised{false, std::move(vectors).value()};
    }
    return unsupported;
}

// Succeeds as soon as the byte at the activity address differs from its first reading. The capture
// routine is entered through the IRQ vector, so a program whose interrupt is not running would
// never reach it.
FreezeStatus program_active(const UltimateClient& client, std::uint16_t activity, StopFlag stop) {
    auto first = ultimate_read_memory(client, activity, 1);
    if (!first.ok()) return first.error();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(1);
    // Reads start every 17 ms, not 17 ms after the previous answer: a game's
    // byte changes at fixed points of its 20 ms frame, and a wait plus a
    // request of about 3 ms would look at the same point of every frame and
    // never see it change.
    auto next = start;
    for (;;) {
        auto again = ultimate_read_memory(client, activity, 1);
        if (!again.ok()) return again.error();
        if (*again != *first) return {};
        if (stop.set()) return stopped();
        if (std::chrono::steady_clock::now() >= deadline)
            return msg("No active game interrupt detected. Resume the C64 before capturing.");
        // Counted from the schedule, not from now: against a 20 ms frame the reads fall at 0, 17,
        // 14, 11 ms and so on, moving 3 ms back each time. After a slow answer the sleep returns
        // at once and the schedule catches up.
        next += std::chrono::milliseconds(17);
        std::this_thread::sleep_until(next);
    }
}

FreezeStatus pal_clock(const UltimateClient& client) {
    auto data = ultimate_get_config(client, "configs/U64%20Specific%20Settings/System%20Mode");
    if (!data.ok()) return data.error();
    const auto pointer = nlohmann::json::json_pointer("/U64 Specific Settings/System Mode/current");
    // Presence is tested first, so a reply without this setting is refused like one that names
    // another mode.
    if (!data->contains(pointer) || (*data)[pointer] != "PAL")
        return msg("Wizball capture requires a PAL C64 video clock.");
    return {};
}

// While the game runs its NMI may come at any time: the hook moves in pieces
// small enough to land between two of its instructions.
constexpr std::array<std::pair<std::uint16_t, std::size_t>, 6> kHookPieces{
    {{0xFF40, 6}, {0xFF46, 6}, {0xFF4C, 6}, {0xFF52, 6}, {0xFF58, 6}, {0xFF5E, 3}}};

// Takes 33 bytes laid out from $FF40, either the hook code or the saved original; the piece for
// $FF4C starts at offset 12. A failed write leaves the earlier pieces changed, so the caller has
// to undo them or report it.
FreezeStatus write_hook_pieces(const UltimateClient& client, const Bytes& bytes) {
    for (auto [address, count] : kHookPieces) {
        const auto* from = bytes.data() + (address - kHook);
        if (auto w = ultimate_write_memory(client, address, {from, count}); !w.ok()) return w;
    }
    return {};
}

// Filled by install_hook and needed by remove_hook to undo it.
struct NmiHook {
    std::uint16_t own_nmi = kNmiVector;
    Bytes saved;  // $FF40-$FF60 as they were
};

// Undoes the hook in the reverse order of its installation: first the vector, so that no new NMI
// enters the hook, then the bytes under it. A vector that already holds the program's own address
// needs no write, as when installation failed before changing it. Any other value means the
// program set a new one, and nothing is touched.
FreezeStatus remove_hook(const UltimateClient& client, const NmiHook& hook) {
    auto vector = ultimate_read_memory(client, 0xFFFA, 2);
    if (!vector.ok()) return vector.error();
    const auto now = word_at(*vector, 0);
    if (now == kHook) {
        const std::uint8_t own[2] = {static_cast<std::uint8_t>(hook.own_nmi), static_cast<std::uint8_t>(hook.own_nmi >> 8)};
        if (auto w = ultimate_write_memory(client, 0xFFFA, own); !w.ok()) return w;
    } else if (now != hook.own_nmi) {
        return setup_changed();
    }
    // An NMI that took the hooked vector just before may still be in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return write_hook_pieces(client, hook.saved);
}

// Installs the hook; gives the interrupt pages as they were before it.
Result<Bytes, Message> install_hook(const UltimateClient& client, const Recognised& program, NmiHook& hook) {
    // The saved bytes are read in the same pieces as they are written, so their offsets fit
    // write_hook_pieces. A failure in this part returns directly, because nothing has been written
    // yet.
    hook.own_nmi = word_at(program.vectors, 0);
    hook.saved.clear();
    for (auto [address, count] : kHookPieces) {
        auto piece = ultimate_read_memory(client, address, count);
        if (!piece.ok()) return piece.error();
        hook.saved.insert(hook.saved.end(), piece->begin(), piece->end());
    }
    // Everything from the first write on runs inside this lambda, so that each failure in it
    // passes through the one removal below.
    auto installed = [&]() -> Result<Bytes, Message> {
        const Bytes code(kFreezeNmiHook.begin(), kFreezeNmiHook.end());
        if (auto w = write_hook_pieces(client, code); !w.ok()) return w.error();
        // The vector turns to $FF40 only after the whole hook is in place; an NMI in between would
        // otherwise run half-written code.
        const std::uint8_t hooked[2] = {0x40, 0xFF};
        if (auto w = ultimate_write_memory(client, 0xFFFA, hooked); !w.ok()) return w.error();
        auto pages = ultimate_read_memory(client, kPages, 768);
        if (!pages.ok()) return pages.error();
        // The NMI vector must show the hook and the IRQ vector its earlier value; otherwise the
        // program changed its vectors meanwhile and the copy cannot be relied on.
        if (word_at(*pages, page_offset(0xFFFA)) != kHook ||
            word_at(*pages, page_offset(0xFFFE)) != word_at(program.vectors, 4))
            return setup_changed();
        (*pages)[page_offset(0xFFFA)] = program.vectors[0];
        (*pages)[page_offset(0xFFFB)] = program.vectors[1];
        // With the vector and these 33 bytes replaced, the copy reads as if the hook had never
        // been there, so writing it back later also removes the hook.
        std::copy(hook.saved.begin(), hook.saved.end(), pages->begin() + static_cast<std::ptrdiff_t>(page_offset(kHook)));
        return std::move(pages).value();
    }();
    if (installed.ok()) return installed;
    // A clean removal reports the original failure; a failed one matters more, since the C64 may
    // still hold parts of the hook.
    if (auto removed = remove_hook(client, hook); !removed.ok()) return cleanup_failed(removed.error());
    return installed.error();
}

// Writes the bytes and reads them back; a second try when that fails.
FreezeStatus put_back_whole(const UltimateClient& client, const Bytes& pages) {
    // A failed write, a failed read and a mismatch each use up one attempt, and after two the
    // caller gets the same message whichever it was.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ultimate_write_memory(client, kPages, pages).ok()) continue;
        auto back = ultimate_read_memory(client, kPages, pages.size());
        if (back.ok() && *back == pages) return {};
    }
    return pages_differ();
}

// Goes through the 768 bytes in 48 pieces, checking each before the next is written. The size must
// be a multiple of 16, because every piece takes a full 16 bytes. Unlike put_back_whole it stops
// at the first failure.
FreezeStatus put_back_in_pieces(const UltimateClient& client, const Bytes& pages) {
    for (std::size_t at = 0; at < pages.size(); at += 16) {
        const auto address = static_cast<std::uint16_t>(kPages + at);
        const Bytes piece(pages.begin() + static_cast<std::ptrdiff_t>(at),
                          pages.begin() + static_cast<std::ptrdiff_t>(at + 16));
        if (auto w = ultimate_write_memory(client, address, piece); !w.ok()) return w;
        auto back = ultimate_read_memory(client, address, 16);
        if (!back.ok()) return back.error();
        if (*back != piece) return pages_differ();
    }
    return {};
}

FreezeStatus write_byte(const UltimateClient& client, std::uint16_t address, std::uint8_t value) {
    const std::uint8_t b[1] = {value};
    return ultimate_write_memory(client, address, b);
}

// Resumes the game through the checkpoint stub. Nothing when the stub does
// not fit and the plain way has to be taken.
std::optional<FreezeStatus> restore_through_stub(const UltimateClient& client, const Bytes& pages) {
    auto cpu = ultimate_read_memory(client, kParams, 6);
    if (!cpu.ok()) return FreezeStatus(cpu.error());
    std::array<std::uint8_t, 6> state{};
    std::copy(cpu->begin(), cpu->end(), state.begin());
    auto stub = freeze_stack_space_check(state, FreezeStubForm::Live);
    // Up to here nothing was written, so the plain way is still open. Once the stub is in memory,
    // each failure is a final result and not a reason to fall back.
    if (!stub.ok()) return std::nullopt;
    if (auto w = ultimate_write_memory(client, 0x0100, *stub); !w.ok()) return w;
    // A write reported as failed may still have reached the C64. Status 1 means the routine has
    // not acted on it, so the command is sent once more; with any other status the wait below
    // decides.
    if (!write_byte(client, kCommand, 0xFE).ok()) {
        auto status = ultimate_read_memory(client, kStatus, 1);
        if (!status.ok()) return FreezeStatus(status.error());
        if ((*status)[0] == 1)
            if (auto w = write_byte(client, kCommand, 0xFE); !w.ok()) return w;
    }
    // Status 3 has to be seen before the pages are overwritten, since the routine itself lies in
    // them.
    if (auto ack = freeze_wait_ack(client, kStatus, 3); !ack.ok()) return ack;
    auto put = put_back_whole(client, pages);
    // The stub is released also when the pages failed: a held game is worse.
    auto released = write_byte(client, 0x010E, 0x00);
    // When both writes failed, the pages' error is the one reported.
    if (!put.ok()) return put;
    return released;
}

// Lets the program run on and puts its pages back, whether or not the capture succeeded. It takes
// no stop flag, so a closing program still finishes the cleanup.
FreezeStatus restore(const UltimateClient& client, const Bytes& pages, bool wizball) {
    auto head = ultimate_read_memory(client, kRoutine, 16);
    if (!head.ok()) return head.error();
    auto vectors = ultimate_read_memory(client, 0xFFD8, 6);
    if (!vectors.ok()) return vectors.error();
    // The routine's first 16 bytes and the vector copy at $FFD8 must still be ours. If they are
    // not, something else now uses this memory and writing the old pages would destroy it.
    if (!std::equal(head->begin(), head->end(), kFreezeCaptureRoutine.begin()) ||
        *vectors != slice(pages, 0xFFFA, 6))
        return msg("The program on the C64 changed during capture.");
    if (wizball) {
        auto status = ultimate_read_memory(client, kStatus, 1);
        if (!status.ok()) return status.error();
        if ((*status)[0] == 1)
            if (auto done = restore_through_stub(client, pages)) return *done;
    }
    // The program's own vectors go back before the release command, so that the next interrupt
    // enters its handlers and not the routine again.
    if (auto w = ultimate_write_memory(client, 0xFFFA, slice(pages, 0xFFFA, 6)); !w.ok()) return w;
    if (auto w = write_byte(client, kCommand, 0xFF); !w.ok()) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto status = ultimate_read_memory(client, kStatus, 1);
    if (!status.ok()) return status.error();
    // Only a routine still at status 1 has to acknowledge with 2. The parameter block starts the
    // status at 0, so a routine that was never entered does not cause a three-second wait and an
    // error.
    if ((*status)[0] == 1)
        if (auto ack = freeze_wait_ack(client, kStatus, 2); !ack.ok()) return ack;
    return wizball ? put_back_in_pieces(client, pages) : put_back_whole(client, pages);
}

// Reads the held machine into a snapshot. It returns at the first failure without cleaning up; the
// caller runs restore afterwards in every case.
Result<FreezeSnapshot, Message> capture(const UltimateClient& client, const Bytes& pages, bool wizball,
                                            StopFlag stop) {
    if (auto ack = freeze_wait_ack(client, kStatus, 1); !ack.ok()) return ack.error();
    if (stop.set()) return stopped();
    auto cpu = ultimate_read_memory(client, kParams, 6);
    if (!cpu.ok()) return cpu.error();
    const auto stack = (*cpu)[3];
    // The stack pointer must lie in 0x20-0xFC, and the low three bits of the last state byte must
    // be 5: 0x35 passes, 0x37 does not.
    if (stack < 0x20 || stack > 0xFC || ((*cpu)[5] & 7) != 5)
        return msg("This stack or CPU memory map is unsupported by Freeze to CRT.");
    FreezeSnapshot s;
    std::copy(cpu->begin(), cpu->end(), s.cpu_state.begin());
    // The parts cover $0000-$7FFF, $8000-$CFFF and $E000-$FFFF. The gap at $D000-$DFFF is where
    // the I/O chips show, so the RAM beneath it is fetched through the routine below.
    for (auto [address, count] : {std::pair<std::uint16_t, std::size_t>{0x0000, 32768}, {0x8000, 20480}, {0xE000, 8192}}) {
        if (stop.set()) return stopped();
        auto part = ultimate_read_memory(client, address, count);
        if (!part.ok()) return part.error();
        std::copy(part->begin(), part->end(), s.ram.begin() + address);
    }
    // The last part was read with the routine and its parameters in place; the saved pages put the
    // program's own bytes over them.
    std::copy(pages.begin(), pages.end(), s.ram.begin() + kPages);
    // For each number the routine shows one 256-byte page of the RAM under the I/O area at $FD00:
    // number 3 lands at $D300 in the snapshot.
    for (std::uint8_t n = 0; n < 16; ++n) {
        if (stop.set()) return stopped();
        if (auto w = write_byte(client, kCommand, n); !w.ok()) return w.error();
        // The answer comes in the command byte itself, which changes from the page number to 0x80.
        // Reading sooner could fetch the previous page again.
        if (auto ack = freeze_wait_ack(client, kCommand, 0x80); !ack.ok()) return ack.error();
        auto page = ultimate_read_memory(client, kPages, 256);
        if (!page.ok()) return page.error();
        std::copy(page->begin(), page->end(), s.ram.begin() + 0xD000 + 256 * n);
    }
    if (stop.set()) return stopped();
    auto colours = ultimate_read_memory(client, 0xD800, 1024);
    if (!colours.ok()) return colours.error();
    std::copy(colours->begin(), colours->end(), s.color_ram.begin());
    // Two reads, $D000-$D01D and $D020-$D02E, leave out the collision registers $D01E and $D01F,
    // which the VIC clears when they are read.
    auto vic_low = ultimate_read_memory(client, 0xD000, 30);
    if (!vic_low.ok()) return vic_low.error();
    auto vic_high = ultimate_read_memory(client, 0xD020, 15);
    if (!vic_high.ok()) return vic_high.error();
    std::uint8_t line = 0x30;
    if (wizball) {
        // Works on the snapshot's RAM, so it has to come after all of the RAM has been filled in.
        auto split = freeze_wizball_raster_check(s.ram);
        if (!split.ok()) return split.error();
        line = *split;
    }
    // Registers 0-7, 14 and 15 of each CIA are taken, the second chip's from offset 16. Register
    // 13 is among those left out: reading it would clear the chip's pending interrupt flags.
    for (int c = 0; c < 2; ++c) {
        const auto base = static_cast<std::uint16_t>(c == 0 ? 0xDC00 : 0xDD00);
        auto low = ultimate_read_memory(client, base, 8);
        if (!low.ok()) return low.error();
        auto control = ultimate_read_memory(client, static_cast<std::uint16_t>(base + 14), 2);
        if (!control.ok()) return control.error();
        std::copy(low->begin(), low->end(), s.cia_registers.begin() + 16 * c);
        std::copy(control->begin(), control->end(), s.cia_registers.begin() + 16 * c + 14);
    }
    // Everything read must belong to one frozen moment.
    if (auto ack = freeze_wait_ack(client, kStatus, 1); !ack.ok()) return ack.error();
    // Assembles the 47 registers in order: 17 as read, $D011 without its top bit, the raster line,
    // 11 more, two zeros for the collision registers, and the last 15. The top bit of $D011 is bit
    // 8 of the raster line, so clearing it keeps the line below 256.
    auto vic = s.vic_registers.begin();
    vic = std::copy_n(vic_low->begin(), 17, vic);
    *vic++ = (*vic_low)[0x11] & 0x7F;
    *vic++ = line;
    vic = std::copy_n(vic_low->begin() + 0x13, 11, vic);
    *vic++ = 0;
    *vic++ = 0;
    std::copy(vic_high->begin(), vic_high->end(), vic);
    return s;
}

// Bytes 0-5 are room for the CPU state, 6 is the command, 7 the status, 8-13 the program's vectors
// and 17 the Wizball flag. The command starts at 0x80, which is no page number, and the status at
// 0.
Bytes parameter_block(const Bytes& pages, bool wizball) {
    Bytes block(18, 0);
    block[6] = 0x80;
    const auto vectors = slice(pages, 0xFFFA, 6);
    std::copy(vectors.begin(), vectors.end(), block.begin() + 8);
    block[17] = wizball ? 1 : 0;
    return block;
}

FreezeStatus capture_and_save(UltimateClient& client, std::string_view destination, StopFlag stop) {
    if (!has_crt_extension(destination)) return msg("Choose a destination with the .crt extension.");
    if (auto menu = menu_closed(client); !menu.ok()) return menu;
    auto program = recognise(client);
    if (!program.ok()) return program.error();
    const bool wizball = program->wizball;
    if (auto active = program_active(client, wizball ? 0xB1D0 : 0xC103, stop); !active.ok()) return active;
    if (wizball)
        if (auto pal = pal_clock(client); !pal.ok()) return pal;
    // Nothing was written to the C64 yet.
    if (stop.set()) return stopped();

    NmiHook hook;
    Bytes pages;
    if (wizball) {
        auto saved = install_hook(client, *program, hook);
        if (!saved.ok()) return saved.error();
        pages = std::move(saved).value();
    } else {
        auto saved = ultimate_read_memory(client, kPages, 768);
        if (!saved.ok()) return saved.error();
        pages = std::move(saved).value();
    }

    const Bytes routine(kFreezeCaptureRoutine.begin(), kFreezeCaptureRoutine.end());
    auto planted = ultimate_write_memory(client, kRoutine, routine);
    // The parameters follow only if the routine was written; either failure leads to the same
    // cleanup.
    if (planted.ok()) planted = ultimate_write_memory(client, kParams, parameter_block(pages, wizball));
    if (!planted.ok()) {
        // The IRQ vector still belongs to the program, so the routine cannot have been entered and
        // restore's handshake is not needed: the two written ranges and the hook are enough.
        auto put_back = [&]() -> FreezeStatus {
            if (auto w = ultimate_write_memory(client, kRoutine, slice(pages, kRoutine, 205)); !w.ok()) return w;
            if (auto w = ultimate_write_memory(client, kParams, slice(pages, kParams, 18)); !w.ok()) return w;
            if (wizball) return remove_hook(client, hook);
            return {};
        }();
        if (!put_back.ok()) return cleanup_failed(put_back.error());
        return planted;
    }

    const std::uint8_t to_routine[2] = {0x00, 0xFE};
    // The last write of the setup, because the next IRQ enters the routine and needs its code and
    // parameters complete. Even when this write fails restore still runs, as it may have taken
    // effect.
    auto taken = ultimate_write_memory(client, 0xFFFE, to_routine);
    Result<FreezeSnapshot, Message> snapshot = taken.ok() ? capture(client, pages, wizball, stop)
                                                              : Result<FreezeSnapshot, Message>(taken.error());
    // Comes before the capture's own result is looked at; a failed cleanup outranks a failed
    // capture.
    if (auto restored = restore(client, pages, wizball); !restored.ok()) return cleanup_failed(restored.error());
    if (!snapshot.ok()) return snapshot.error();

    // The C64 is already restored here, so a failure to build or save the file leaves nothing to
    // undo on it.
    auto cartridge = freeze_write_crt(*snapshot, wizball);
    if (!cartridge.ok()) return cartridge.error();
    const std::string_view bytes(reinterpret_cast<const char*>(cartridge->data()), cartridge->size());
    auto written = platform::safe_write_bytes(destination, platform::SafeWriteOptions::freeze_crt(), bytes);
    if (!written.ok()) return written.error().message;
    return {};
}

}  // namespace

// Without the session lock no request of the capture is made; the guard lives until the cleanup
// and the file are done.
FreezeStatus freeze_to_crt(UltimateClient& client, std::string_view destination, const std::atomic<bool>* stop) {
    auto lock = ultimate_lock_session(client);
    if (!lock.ok()) return lock.error();
    return capture_and_save(client, destination, StopFlag{stop});
}

}  // namespace varnwick
