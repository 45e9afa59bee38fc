/*
 * Maps four command names to handlers that all run synchronously. Each handler takes the app
 * directories from the command context and turns a Google Drive account result into a JSON reply.
 */
#include "drive/account_commands.h"

#include <array>

#include "drive/credentials.h"
#include "drive/sign_in.h"

namespace quorvel {

namespace {

Result<Json> run_sign_in_google_drive(const CommandArgs&, const CommandContext& context)
{
    // A sign-in failure becomes the command's failure, and success replies true.
    QV_CHECK(sign_in_google_drive(google_services(), context.app));
    return Json(true);
}

Result<Json> run_google_drive_connected(const CommandArgs&, const CommandContext& context)
{
    return Json(google_drive_connected(context.app));
}

Result<Json> run_google_drive_account_email(const CommandArgs&, const CommandContext& context)
{
    auto email = google_drive_account_email(google_services(), context.app);
    // When no e-mail is known, the reply is JSON null rather than a failure.
    return email ? Json(std::move(*email)) : Json(nullptr);
}

Result<Json> run_disconnect_google_drive(const CommandArgs&, const CommandContext& context)
{
    // A successful disconnect replies with the message it returned.
    auto message = QV_TRY(disconnect_google_drive(google_services(), context.app));
    return Json(std::move(message));
}

constexpr std::array<CommandSpec, 4> kRows {{
    {"sign_in_google_drive", CommandMode::Sync, &run_sign_in_google_drive},
    {"google_drive_connected", CommandMode::Sync, &run_google_drive_connected},
    {"google_drive_account_email", CommandMode::Sync, &run_google_drive_account_email},
    {"disconnect_google_drive", CommandMode::Sync, &run_disconnect_google_drive},
}};

} // namespace

std::span<const CommandSpec> account_commands()
{
    return kRows;
}

} // namespace quorvel
