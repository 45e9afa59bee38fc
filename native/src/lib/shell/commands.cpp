#include "shell/commands.h"

namespace quorvel {

namespace {

// Posts a destroy request for the calling window and answers at once; the
// window goes away in a later turn of the event loop without raising another
// close request. Keys of the argument object are ignored.
Result<Json> close_after_save(const CommandArgs&, const CommandContext& context)
{
    if (!context.close_window)
        return failure("The window is gone");
    QV_CHECK(context.close_window());
    return Json(nullptr);
}

constexpr CommandSpec kRows[] = {
    { "close_after_save", CommandMode::Sync, close_after_save },
};

} // namespace

std::span<const CommandSpec> shell_commands()
{
    return kRows;
}

} // namespace quorvel
