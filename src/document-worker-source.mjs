// The document writers on a thread of their own: the page posts a compiled
// book with its bodies already parsed into blocks (parsing needs the page's
// DOM), and the worker answers with the file's bytes, so a long PDF never
// holds the window. Built as vendor/document-worker.bundle.mjs.
import { createDocumentFile } from './document-formats-source.mjs';

const messageOf = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

// A request: { id, compiled, format, settings, blocks }, `blocks` mapping each
// body's HTML to its semantic blocks. The answer: { id, bytes } or { id, error }.
self.addEventListener('message', async ({ data }) => {
  const { id, compiled, format, settings, blocks } = data;
  try {
    const parsed = (html) => blocks.get(html) ?? [];
    const bytes = await createDocumentFile(compiled, format, undefined, settings, parsed);
    self.postMessage({ id, bytes }, [bytes.buffer]);
  } catch (error) {
    self.postMessage({ id, error: messageOf(error) });
  }
});
