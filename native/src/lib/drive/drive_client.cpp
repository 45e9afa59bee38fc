/*
 * Talks to Drive v3 about the book files kept in the application data space. list_files pages
 * through a query and refuses a repeated page token; the book listing and the upload's name lookup
 * both use it, with different filters and failure wording. An upload first looks its name up. An
 * existing file has its bytes replaced by a media PATCH; otherwise a multipart POST creates the
 * file with metadata and bytes and is never resent. URLs start from the client's services base
 * URL, queries are form-encoded, file ids are path-encoded, and every request carries the caller's
 * bearer token.
 */
#include "drive/drive_client.h"

#include <nlohmann/json.hpp>

#include <set>

#include "base/text.h"
#include "drive/form_encoding.h"
#include "drive/http_status.h"

namespace quorvel {

namespace {

// Used both in the multipart Content-Type header and in the body's delimiters, so the two stay in
// step.
constexpr std::string_view kBoundary = "quorvel-boundary";
constexpr std::string_view kListFields = "nextPageToken,files(id,name)";
// Each listing request asks for up to 1000 files per page.
constexpr std::string_view kPageSize = "1000";

enum class ListFailure { Listing, Lookup };

// Every listing is confined to the application data space and asks only for the fields
// parse_drive_file_list reads. The page token is appended only after the first page.
std::string files_url(const HttpsClient& client, std::string_view query, std::string_view page_token)
{
    std::string url = client.services().apis_url + "/drive/v3/files?"
        + form_encode({{"spaces", "appDataFolder"}, {"q", query}, {"fields", kListFields}, {"pageSize", kPageSize}});
    if (!page_token.empty())
        url += "&" + form_encode({{"pageToken", page_token}});
    return url;
}

// The id is percent-encoded as a single path segment, so a slash or '?' in it cannot change the
// path or start a query.
std::string file_url(const HttpsClient& client, std::string_view prefix, std::string_view file_id)
{
    return client.services().apis_url + std::string(prefix) + path_segment_encode(file_id);
}

// Every page of a listing, in Drive's order. An empty page that carries a
// token is not the end; a token that came before would never lead to one.
Result<std::vector<DriveFile>> list_files(HttpsClient& client, std::string_view access_token, std::string_view query,
    ListFailure failure_kind)
{
    std::vector<DriveFile> files;
    std::string page_token;
    std::set<std::string> seen_tokens;
    do {
        // The first request has an empty token and is not recorded. For example, tokens A, B, A
        // make the third request fail before it is sent, instead of looping without end.
        if (!page_token.empty() && !seen_tokens.insert(page_token).second)
            return failure(kRepeatedPageTokenMessage);
        auto reply = QV_TRY(client.send({
            .method = "GET",
            .url = files_url(client, query, page_token),
            .headers = {bearer_header(access_token)},
        }));
        if (!reply.success()) {
            // A listing failure gets a fixed message. A lookup failure carries Drive's own error
            // text, taken through google_drive_response_error.
            if (failure_kind == ListFailure::Listing)
                return failure("Google Drive file listing failed");
            return failure(google_drive_response_error(reply.status, reply.body, "file lookup"));
        }
        auto page = QV_TRY(parse_drive_file_list(reply.body));
        files.insert(files.end(), std::make_move_iterator(page.files.begin()), std::make_move_iterator(page.files.end()));
        // Pages are appended in order, and an empty next token ends the loop.
        page_token = std::move(page.next_page_token);
    } while (!page_token.empty());
    return files;
}

std::string json_string(std::string_view text)
{
    // Invalid UTF-8 in the name is replaced instead of throwing. The result is a quoted JSON
    // string, so quotes or backslashes in a title cannot break the metadata.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The multipart body's text before the file's bytes.
std::string multipart_head(std::string_view drive_name)
{
    std::string head = "--";
    head += kBoundary;
    head += "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    // The metadata part names the file and places it in the application data space.
    head += "{\"name\":" + json_string(drive_name) + ",\"parents\":[\"appDataFolder\"]}";
    head += "\r\n--";
    head += kBoundary;
    head += "\r\nContent-Type: application/octet-stream\r\n\r\n";
    return head;
}

// And after them.
std::string multipart_tail()
{
    return "\r\n--" + std::string(kBoundary) + "--\r\n";
}

Status upload_reply(const Result<HttpReply>& reply)
{
    // A transport failure keeps its own text; a non-success reply is worded as an upload failure.
    if (!reply)
        return failure(reply.error());
    if (!reply->success())
        return failure(google_drive_response_error(reply->status, reply->body, "upload"));
    return {};
}

} // namespace

Result<std::vector<DriveFile>> list_google_drive_books(HttpsClient& client, std::string_view access_token)
{
    auto files = QV_TRY(list_files(client, access_token, "trashed = false", ListFailure::Listing));
    // The query only excludes trashed files. The ".qbk" suffix is checked here, so any other
    // application data files are dropped.
    std::erase_if(files, [](const DriveFile& file) { return !file.name.ends_with(".qbk"); });
    return files;
}

Result<std::string> download_google_drive_file(HttpsClient& client, std::string_view access_token, std::string_view file_id)
{
    // Only downloads pass kDownloadReplyLimit as the reply limit; no other request here sets one.
    auto reply = QV_TRY(client.send({
        .method = "GET",
        .url = file_url(client, "/drive/v3/files/", file_id) + "?alt=media",
        .headers = {bearer_header(access_token)},
        .reply_limit = kDownloadReplyLimit,
    }));
    if (!reply.success())
        return failure("Google Drive download failed");
    return std::move(reply.body);
}

Status delete_google_drive_file(HttpsClient& client, std::string_view access_token, std::string_view file_id)
{
    auto reply = QV_TRY(client.send({
        .method = "DELETE",
        .url = file_url(client, "/drive/v3/files/", file_id),
        .headers = {bearer_header(access_token)},
    }));
    if (!reply.success())
        return failure("Google Drive deletion failed");
    return {};
}

Status upload_google_drive_file(HttpsClient& client, std::string_view access_token, std::string_view drive_name,
    std::string_view bytes)
{
    const auto matches
        = QV_TRY(list_files(client, access_token, google_drive_lookup_query(drive_name), ListFailure::Lookup));
    // When several files share the name, only the last in Drive's order is overwritten; the others
    // are left unchanged.
    if (!matches.empty()) {
        return upload_reply(client.send({
            .method = "PATCH",
            .url = file_url(client, "/upload/drive/v3/files/", matches.back().id) + "?"
                + form_encode({{"uploadType", "media"}}),
            .headers = {bearer_header(access_token), "Content-Type: application/octet-stream"},
            .body = bytes,
        }));
    }
    // The file's bytes go out from where they are, between the two texts. A
    // create that may have reached Drive is not sent again: a second file of
    // the name would stop every full sync. The next upload looks the name up.
    const std::string head = multipart_head(drive_name);
    const std::string tail = multipart_tail();
    return upload_reply(client.send({
        .method = "POST",
        .url = client.services().apis_url + "/upload/drive/v3/files?" + form_encode({{"uploadType", "multipart"}}),
        .headers = {bearer_header(access_token), "Content-Type: multipart/related; boundary=" + std::string(kBoundary)},
        .body_parts = {head, bytes, tail},
        .resend = Resend::Never,
    }));
}

Result<DriveAbout> google_drive_about(HttpsClient& client, std::string_view access_token)
{
    auto reply = QV_TRY(client.send({
        .method = "GET",
        .url = client.services().apis_url + "/drive/v3/about?fields=user(emailAddress)",
        .headers = {bearer_header(access_token)},
    }));
    if (!reply.success())
        return failure("Google Drive about request failed (HTTP " + http_status_text(reply.status) + ")");
    return parse_drive_about(reply.body);
}

std::string google_drive_book_filename(std::string_view title, std::string_view book_id)
{
    // For example, title "  Moby Dick " and id "b1" give "Moby Dick-b1.qbk", and an all-space
    // title gives "Untitled book-b1.qbk".
    std::string_view trimmed = trim_unicode_white_space(title);
    std::string name(trimmed.empty() ? std::string_view("Untitled book") : trimmed);
    name += '-';
    name += book_id;
    name += ".qbk";
    return name;
}

std::string google_drive_response_error(long status, std::string_view body, std::string_view operation)
{
    std::string message = "Google Drive rejected the request.";
    // Parsing runs with exceptions off, so a body that is not JSON yields a discarded value and
    // the generic message stays.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object()) {
        const auto error = json.find("error");
        if (error != json.end() && error->is_object()) {
            const auto text = error->find("message");
            if (text != error->end() && text->is_string())
                message = text->get<std::string>();
        }
    }
    std::string text = "Google Drive " + std::string(operation) + " failed (HTTP " + http_status_text(status) + "): " + message;
    if (status == 401 || status == 403)
        text += " Disconnect and reconnect Google Drive to refresh its permissions.";
    return text;
}

std::string google_drive_lookup_query(std::string_view drive_name)
{
    std::string query = "name = '";
    // For example, O'Brien\x becomes name = 'O\'Brien\\x'.
    for (const char character : drive_name) {
        if (character == '\\' || character == '\'')
            query += '\\';
        query += character;
    }
    query += "' and 'appDataFolder' in parents and trashed = false";
    return query;
}

} // namespace quorvel
