// Standard Base64 of an export's bytes, shared by the export dialog and the
// document worker.
const BASE64_CHUNK = 32768;

/** Standard Base64 of `bytes`, turned into characters 32,768 bytes at a time. */
export function bytesToBase64(bytes) {
  let binary = '';
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(start, start + BASE64_CHUNK));
  }
  return btoa(binary);
}
