/*
 * Turns an error number into the system's message text followed by "(os error N)".
 */
#include "base/os_error.h"

#include <cstring>

namespace quorvel {

std::string os_error_text(int error_number)
{
    char buffer[256];
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

} // namespace quorvel
