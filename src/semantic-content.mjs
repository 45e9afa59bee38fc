// Reads a document body (stored HTML) for the exporters: the semantic parse
// into blocks of marked runs, and the plain-text conversion. Bodies pass the
// export sanitizer (js/sanitize.js) first and are parsed in an inert template,
// so nothing in them runs or loads.

const SKIPPED_TAGS = new Set(['script', 'style', 'iframe', 'object', 'embed']);
const IMAGE_TAGS = new Set(['img', 'figure']);
const BLOCK_TYPES = Object.freeze({
  p: 'paragraph',
  div: 'paragraph',
  li: 'list-item',
  blockquote: 'blockquote',
  h1: 'heading1',
  h2: 'heading2',
  h3: 'heading3',
  h4: 'heading4',
  h5: 'heading5',
  h6: 'heading6',
});
const LINK_SCHEME = /^(?:https?:|mailto:)/i;

const htmlText = (html) => (html === undefined || html === null ? '' : String(html));

// The export sanitizer is published by the page's sanitize script on the
// document's window.
const sanitizeFor = (document, html) => (document.defaultView ?? globalThis).sanitizeExportHtml(html);

/**
 * Sanitizes a body and parses it inside an inert template of `document`:
 * { fragment, warnings }.
 */
export function parseExportHtml(html, document = globalThis.document) {
  const clean = sanitizeFor(document, htmlText(html));
  const template = document.createElement('template');
  template.innerHTML = clean.html;
  return { fragment: template.content, warnings: [...clean.warnings] };
}

function marksFor(element, marks) {
  switch (element.localName) {
    case 'b':
    case 'strong':
      return { ...marks, bold: true };
    case 'i':
    case 'em':
      return { ...marks, italics: true };
    case 'u':
      return { ...marks, underline: true };
    case 'a': {
      const href = (element.getAttribute('href') ?? '').trim();
      return LINK_SCHEME.test(href) ? { ...marks, link: href } : marks;
    }
    default:
      return marks;
  }
}

function makeRun(text, marks) {
  const run = { text };
  if (marks.bold) run.bold = true;
  if (marks.italics) run.italics = true;
  if (marks.underline) run.underline = true;
  if (marks.link !== undefined) run.link = marks.link;
  return run;
}

/**
 * Parses `html` into { version: 1, blocks, warnings }: blocks of runs with
 * their marks and accepted links, and the loss codes once each in the order
 * first met. `document` creates the parsing template (the page's by default).
 */
export function parseSemanticContent(html, document = globalThis.document) {
  if (!document) throw new Error('A DOM document is required');
  const { fragment, warnings } = parseExportHtml(html, document);
  const blocks = [];
  let pending = [];
  const flush = (type = 'paragraph', force = false) => {
    if (pending.length > 0 || force) blocks.push({ type, runs: pending });
    pending = [];
  };

  const visit = (node, marks) => {
    if (node.nodeType === 3) {
      if (node.data) pending.push(makeRun(node.data, marks));
      return;
    }
    if (node.nodeType !== 1) return;
    const tag = node.localName;
    if (SKIPPED_TAGS.has(tag) || IMAGE_TAGS.has(tag)) return;
    if (tag === 'br') {
      pending.push(makeRun('\n', marks));
      return;
    }
    const blockType = BLOCK_TYPES[tag];
    if (blockType) flush();
    const inner = marksFor(node, marks);
    for (const child of node.childNodes) visit(child, inner);
    if (blockType) flush(blockType, true);
  };

  for (const node of fragment.childNodes) visit(node, {});
  flush();
  return { version: 1, blocks, warnings };
}

/** The plain text of a body: blocks end lines, `br` breaks them, at most one blank line in a row. */
export function plainText(html) {
  const { fragment } = parseExportHtml(html);
  for (const element of fragment.querySelectorAll('script, style, iframe, object, embed')) element.remove();
  for (const element of fragment.querySelectorAll('br')) element.replaceWith('\n');
  for (const element of fragment.querySelectorAll('p, div, li, blockquote, h1, h2, h3, h4, h5, h6')) {
    element.append('\n');
  }
  return fragment.textContent.replace(/\n{3,}/g, '\n\n').trim();
}

/** The blocks of a body for the document exporters; losses are collected by the caller. */
export function richParagraphs(html) {
  return parseSemanticContent(html).blocks;
}
