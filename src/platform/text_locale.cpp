/*
 * Sets the process's LC_CTYPE alone, trying the environment's locale first and replacing it unless
 * its codeset is exactly UTF-8.
 */
#include "platform/text_locale.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace varnwick::platform {

void use_utf8_text_locale() {
    if (std::setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
    }
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace varnwick::platform
