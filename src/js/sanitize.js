// Stored document bodies come from book files, and book files arrive from
// imported folders and from Drive, so their HTML is never trusted. Every body
// passes through sanitizeEditorHtml before it enters the live page, and
// through sanitizeExportHtml before an export reads it.
(() => {
  'use strict';

  // Keeps what the editor itself produces: blocks, line breaks, the three
  // inline styles, lists and quotes, spans carrying inline styles (only the
  // properties the editor writes, see filterStoredStyle), and links to
  // web and mail addresses. Everything else (scripts, frames, forms, images,
  // event handlers, javascript: and data: addresses) is dropped, but the
  // words inside a dropped element stay: a table's header row, a title, the
  // text of a drawing or a formula. Only what is no text of the document
  // goes with its element: code, styles, templates, and the fallbacks and
  // descriptions a page never shows. A body that starts with a title keeps
  // it in the body too, where these rules meet it.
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
    FORBID_CONTENTS: Object.freeze([
      'script', 'style', 'template', 'head', 'noscript', 'noembed', 'noframes', 'iframe',
      'audio', 'video', 'desc', 'annotation', 'annotation-xml', 'selectedcontent',
    ]),
    FORCE_BODY: true,
    RETURN_TRUSTED_TYPE: false,
  });

  // A stored style keeps only the declarations the editor writes, and none
  // whose value could fetch something or hide a construct behind an escape or
  // a comment.
  const STORED_STYLE_PROPERTIES = Object.freeze([
    'font-weight', 'font-style', 'font-family', 'text-decoration', 'text-decoration-line',
    'font-size', 'line-height', 'text-align', 'color',
  ]);
  const STORED_STYLE_REFUSED_VALUE = /url\(|expression\(|image-set\(|@import|\\|\/\*|[<>{}]/i;

  function filterStoredStyle(style) {
    const source = String(style ?? '');
    const kept = [];
    let dropped = false;
    for (const declaration of source.split(';')) {
      if (!declaration.trim()) continue;
      const colon = declaration.indexOf(':');
      const property = colon === -1 ? '' : declaration.slice(0, colon).trim().toLowerCase();
      const value = colon === -1 ? '' : declaration.slice(colon + 1).trim();
      if (!value || !STORED_STYLE_PROPERTIES.includes(property) || STORED_STYLE_REFUSED_VALUE.test(value)) {
        dropped = true;
        continue;
      }
      kept.push(`${property}: ${value}`);
    }
    // A style the editor wrote comes back exactly as it was.
    return dropped ? kept.join('; ') : source;
  }

  function keepStoredStyle(node, data) {
    if (data.attrName !== 'style') return;
    const kept = filterStoredStyle(data.attrValue);
    if (kept) data.attrValue = kept;
    else data.keepAttr = false;
  }

  // A drawing's or a formula's element named like one the editor keeps (an
  // SVG link) fails DOMPurify's namespace check, which removes it with its
  // words: it goes the way the other dropped elements go, its content kept.
  const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';

  function unwrapForeignElement(node, data) {
    const parent = node.parentNode;
    if (node.nodeType !== 1 || node.namespaceURI === HTML_NAMESPACE || !parent || !data.allowedTags[data.tagName]) return;
    while (node.lastChild) parent.insertBefore(node.lastChild, node.nextSibling);
    parent.removeChild(node);
  }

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
    purifier.addHook('uponSanitizeElement', unwrapForeignElement);
    purifier.addHook('uponSanitizeAttribute', keepStoredStyle);
    try {
      return purifier.sanitize(source, EDITOR_HTML_SANITIZE_CONFIG);
    } finally {
      purifier.removeHook('uponSanitizeAttribute');
      purifier.removeHook('uponSanitizeElement');
    }
  }

  // The text of a stored body, read from an inert template so that nothing in
  // it loads or runs, with a line break between blocks and at each <br>, as
  // the page renders it: "a letter.</p><p>Nobody" reads "a letter.\nNobody".
  const STORED_BODY_BLOCKS = new Set([
    'P', 'DIV', 'LI', 'UL', 'OL', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'PRE',
    'TABLE', 'TR', 'TD', 'TH', 'SECTION', 'ARTICLE', 'HEADER', 'FOOTER', 'ASIDE', 'NAV',
    'FIGURE', 'FIGCAPTION', 'DL', 'DT', 'DD', 'HR', 'ADDRESS', 'DETAILS', 'SUMMARY', 'MAIN',
  ]);
  const storedBodyTemplate = document.createElement('template');

  function getStoredBodyText(content) {
    const source = typeof content === 'string' ? content : '';
    if (!source) return '';
    if (source.indexOf('<') === -1 && source.indexOf('&') === -1) return source;
    storedBodyTemplate.innerHTML = source;
    const parts = [];
    // A block boundary is one line break, however many blocks meet there.
    const breakLine = () => {
      if (parts.length > 0 && !parts[parts.length - 1].endsWith('\n')) parts.push('\n');
    };
    const walk = (node) => {
      for (let child = node.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === 3) {
          parts.push(child.data);
        } else if (child.nodeType === 1) {
          if (child.tagName === 'BR') {
            parts.push('\n');
            continue;
          }
          const block = STORED_BODY_BLOCKS.has(child.tagName);
          if (block) breakLine();
          walk(child);
          if (block) breakLine();
        }
      }
    };
    walk(storedBodyTemplate.content);
    storedBodyTemplate.innerHTML = '';
    return parts.join('');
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
    // Exports drop what DOMPurify drops by default with its content, and objects.
    FORBID_CONTENTS: undefined,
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
    sanitizeEditorHtml, escapeHtmlText, sanitizeExportHtml, filterStoredStyle, getStoredBodyText,
  });
})();
