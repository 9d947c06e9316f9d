#pragma once
// The character type locale of the process. Libraries that convert names
// (the archive library among them) follow LC_CTYPE; in the "C" locale they
// refuse every non-ASCII name. Call once at start, before any thread starts.
namespace varnwick::platform {

// LC_CTYPE from the environment when it is a UTF-8 locale, else C.UTF-8.
void use_utf8_text_locale();

}  // namespace varnwick::platform
