// Stored document bodies come from book files, and book files arrive from
// imported folders and from Drive, so their HTML is never trusted. Every body
// passes through sanitizeEditorHtml before it enters the live page.
(() => {
  'use strict';

  // Keeps what the editor itself produces: blocks, line breaks, the three
  // inline styles, lists and quotes, spans carrying inline styles, and links to
  // web and mail addresses. Everything else (scripts, frames, forms, images,
  // event handlers, javascript: and data: addresses) is dropped.
  const EDITOR_HTML_SANITIZE_CONFIG = Object.freeze({
    ALLOWED_TAGS: Object.freeze([
      'p', 'div', 'br', 'span', 'b', 'i', 'u', 'strong', 'em', 's', 'strike', 'sub', 'sup',
      'ul', 'ol', 'li', 'blockquote', 'a',
    ]),
    ALLOWED_ATTR: Object.freeze(['style', 'href', 'title', 'dir']),
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:)/i,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    KEEP_CONTENT: true,
    RETURN_TRUSTED_TYPE: false,
  });

  function escapeHtmlText(text) {
    return String(text)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  // Returns markup that is safe to assign to innerHTML. Without the sanitizer
  // the body is shown as plain text rather than as unchecked markup.
  function sanitizeEditorHtml(html) {
    const source = typeof html === 'string' ? html : '';
    if (!source) return '';
    const purifier = typeof DOMPurify !== 'undefined' ? DOMPurify : null;
    if (!purifier || typeof purifier.sanitize !== 'function' || purifier.isSupported === false) {
      return escapeHtmlText(source);
    }
    return purifier.sanitize(source, EDITOR_HTML_SANITIZE_CONFIG);
  }

  Object.assign(window, {
    sanitizeEditorHtml, escapeHtmlText,
  });
})();
