// The document writers on a thread of their own: the page posts a compiled
// book with its bodies already parsed into blocks (parsing needs the page's
// DOM), and the worker answers with the file's bytes and their Base64 for
// the save, so a long PDF never holds the window. Built as
// vendor/document-worker.bundle.mjs.
import { createDocumentFile } from './document-formats-source.mjs';
import { bytesToBase64 } from './export-base64.mjs';

const messageOf = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

// A request: { id, compiled, format, settings, blocks }, `blocks` mapping each
// body's HTML to its semantic blocks. The answer: { id, bytes, base64 } or
// { id, error }.
self.addEventListener('message', async ({ data }) => {
  const { id, compiled, format, settings, blocks } = data;
  try {
    const parsed = (html) => blocks.get(html) ?? [];
    const bytes = await createDocumentFile(compiled, format, undefined, settings, parsed);
    const base64 = bytesToBase64(bytes);
    self.postMessage({ id, bytes, base64 }, [bytes.buffer]);
  } catch (error) {
    self.postMessage({ id, error: messageOf(error) });
  }
});
