// Stored document bodies come from book files, and book files arrive from
// imported folders and from Drive, so their HTML is never trusted. Every body
// passes through sanitizeEditorHtml before it enters the live page, and
// through sanitizeExportHtml before an export reads it.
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

  // Exports read bodies with what the editor keeps plus the structure that
  // imported books may hold (headings, tables, figures, images, code, rules),
  // so the exporters can report what a format loses. Addresses may also be
  // in-document fragments; objects go with their content.
  const EXPORT_HTML_SANITIZE_CONFIG = Object.freeze({
    ...EDITOR_HTML_SANITIZE_CONFIG,
    ALLOWED_TAGS: Object.freeze([
      ...EDITOR_HTML_SANITIZE_CONFIG.ALLOWED_TAGS,
      'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
      'table', 'caption', 'colgroup', 'col', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td',
      'figure', 'figcaption', 'img', 'pre', 'code', 'hr',
    ]),
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#)/i,
    ADD_FORBID_CONTENTS: Object.freeze(['object']),
    // A body that starts with a script or style keeps it in the body, where
    // the warning hooks meet it.
    FORCE_BODY: true,
  });

  // What an export loses, by the element that holds it.
  const EXPORT_WARNING_BY_TAG = Object.freeze({
    script: 'unsupported-content',
    style: 'unsupported-content',
    iframe: 'unsupported-content',
    object: 'unsupported-content',
    embed: 'unsupported-content',
    img: 'image-omitted',
    figure: 'image-omitted',
    table: 'table-structure-omitted',
  });
  const EXPORT_LINK_SCHEME = /^(?:https?:|mailto:)/i;

  // The export's own sanitizer instance: its hooks note each loss as the walk
  // meets it, kept or removed. Nothing inside a figure counts: the figure is
  // omitted whole.
  let exportPurifier = null;
  let exportWarnings = null;

  function getExportPurifier() {
    if (exportPurifier) return exportPurifier;
    const purifier = DOMPurify(window);
    const insideFigure = (node) => Boolean(node.parentElement && node.parentElement.closest('figure'));
    purifier.addHook('uponSanitizeElement', (node, data) => {
      const code = EXPORT_WARNING_BY_TAG[data.tagName];
      if (code && exportWarnings && !insideFigure(node)) exportWarnings.add(code);
    });
    purifier.addHook('uponSanitizeAttribute', (node, data) => {
      if (!exportWarnings || data.attrName !== 'href' || node.nodeName !== 'A') return;
      const href = String(data.attrValue).trim();
      if (href && !EXPORT_LINK_SCHEME.test(href) && !insideFigure(node)) exportWarnings.add('unsafe-link-omitted');
    });
    exportPurifier = purifier;
    return purifier;
  }

  // Returns { html, warnings }: markup safe to parse for an export, and the
  // loss codes once each in the order first met.
  function sanitizeExportHtml(html) {
    const source = html === undefined || html === null ? '' : String(html);
    if (!source) return { html: '', warnings: [] };
    if (typeof DOMPurify !== 'function' || DOMPurify.isSupported === false) {
      return { html: escapeHtmlText(source), warnings: [] };
    }
    const purifier = getExportPurifier();
    exportWarnings = new Set();
    try {
      return { html: purifier.sanitize(source, EXPORT_HTML_SANITIZE_CONFIG), warnings: [...exportWarnings] };
    } finally {
      exportWarnings = null;
    }
  }

  Object.assign(window, {
    sanitizeEditorHtml, escapeHtmlText, sanitizeExportHtml,
  });
})();
