/* The floor of a Drive upload: the lookup of the file by name and the media
 * update of its bytes, over one libcurl handle, as bare as it gets.
 * Usage: drive_upload_floor BASE_URL ACCESS_TOKEN QUERY FILE RUNS
 * Prints one line per run: milliseconds from the lookup to the update's reply. */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A growing reply buffer, kept NUL-terminated after every append so string functions can search
   it. */
struct buffer { char *data; size_t size; };

/* A libcurl write callback. It grows the buffer by length + 1 to make room for the terminator and
   returns length to accept every byte. */
static size_t keep(char *bytes, size_t size, size_t count, void *target)
{
    struct buffer *buffer = target;
    size_t length = size * count;
    buffer->data = realloc(buffer->data, buffer->size + length + 1);
    memcpy(buffer->data + buffer->size, bytes, length);
    buffer->size += length;
    buffer->data[buffer->size] = 0;
    return length;
}

/* A monotonic clock in milliseconds, so a change to the wall clock cannot skew a run. */
static double now_ms(void)
{
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * 1000.0 + time.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    /* Exactly five arguments are needed; otherwise it exits with status 2. */
    if (argc != 6) return 2;
    const char *base = argv[1], *token = argv[2], *query = argv[3], *path = argv[4];
    int runs = atoi(argv[5]);
    FILE *file = fopen(path, "rb");
    if (!file) return 1;
    /* The file's size is found by seeking to the end. The whole file is then read into memory once
       and reused for every run. */
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    char *bytes = malloc(size);
    if (fread(bytes, 1, size, file) != (size_t)size) return 1;
    fclose(file);

    CURL *curl = curl_easy_init();
    /* The query is percent-escaped for the URL; a length of 0 makes libcurl take the string's own
       length. */
    char *escaped = curl_easy_escape(curl, query, 0);
    char lookup[4096], auth[1024];
    /* The doubled %% signs print literal percent escapes, so the fields parameter reaches the
       server as nextPageToken,files(id,name). */
    snprintf(lookup, sizeof lookup, "%s/drive/v3/files?spaces=appDataFolder&q=%s&fields=nextPageToken%%2Cfiles%%28id%%2Cname%%29&pageSize=1000", base, escaped);
    snprintf(auth, sizeof auth, "Authorization: Bearer %s", token);
    struct curl_slist *headers = curl_slist_append(NULL, auth);
    /* The update's headers: the token, a byte-stream type and an empty Expect:, which stops
       libcurl from waiting on a 100-continue reply. */
    struct curl_slist *upload_headers = curl_slist_append(curl_slist_append(curl_slist_append(NULL, auth),
        "Content-Type: application/octet-stream"), "Expect:");

    for (int run = 0; run < runs; run++) {
        struct buffer reply = {0};
        /* The clock starts before the lookup, so each printed time covers both requests. */
        double started = now_ms();
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, lookup);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        if (curl_easy_perform(curl) != CURLE_OK) return 1;
        /* Takes the first "id" key and cuts its value out of the reply in place. Example: for
           "id": "abc", strchr from id + 4 finds the value's opening quote, the + 1 lands on a, and
           the closing quote becomes the terminator, leaving "abc". */
        char *id = strstr(reply.data, "\"id\"");
        if (!id) return 1;
        id = strchr(id + 4, '"') + 1;
        *strchr(id, '"') = 0;
        char update[4096];
        snprintf(update, sizeof update, "%s/upload/drive/v3/files/%s?uploadType=media", base, id);
        struct buffer ignored = {0};
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, update);
        /* The custom verb with POSTFIELDS sends the file's bytes as a PATCH body. */
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, upload_headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)size);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ignored);
        if (curl_easy_perform(curl) != CURLE_OK) return 1;
        printf("%.3f\n", now_ms() - started);
        free(reply.data);
        free(ignored.data);
    }
    curl_easy_cleanup(curl);
    return 0;
}
