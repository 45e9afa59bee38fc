// Writes a compiled book as CSV (one row per section), OPML (the outline)
// or Final Draft (every title and paragraph as action).

const CSV_COLUMNS = Object.freeze(['id', 'parent_id', 'depth', 'type', 'title', 'text', 'front_matter', 'synopsis', 'notes']);
const STRUCTURED_FORMATS = new Set(['csv', 'opml', 'fdx']);
const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';
const XML_ENTITIES = Object.freeze({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' });
// Characters XML 1.0 does not allow: C0 controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF, and surrogates without their pair.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

const text = (value) => (value === undefined || value === null ? '' : String(value));

/** Replaces the characters XML cannot hold with U+FFFD. */
export function xmlCharacters(value) {
  return text(value).replace(XML_FORBIDDEN, '\uFFFD');
}

/** Escapes a value for XML element text or an attribute; forbidden characters become U+FFFD. */
export function escapeXml(value) {
  return xmlCharacters(text(value).replace(/[&<>"']/g, (character) => XML_ENTITIES[character]));
}

const csvField = (value) => `"${text(value).replace(/"/g, '""')}"`;

function writeOutline(section, convert) {
  const children = (section.children ?? []).map((child) => writeOutline(child, convert)).join('');
  return `<outline text="${escapeXml(section.title)}" _note="${escapeXml(convert(section.content))}" quorvel_id="${escapeXml(section.id)}">${children}</outline>`;
}

const actionParagraph = (value) => `<Paragraph Type="Action"><Text>${escapeXml(value)}</Text></Paragraph>`;

/**
 * Returns the text of `compiled` in `format` ("csv", "opml" or "fdx");
 * `convert(html)` gives the plain text of each body.
 */
export function exportStructured(compiled, format, convert) {
  if (typeof convert !== 'function') throw new Error('A text converter is required');
  if (!STRUCTURED_FORMATS.has(format)) throw new Error(`Unsupported structured format: ${format}`);

  if (format === 'opml') {
    const outlines = compiled.sections.map((section) => writeOutline(section, convert)).join('');
    return `${XML_DECLARATION}<opml version="2.0"><head><title>${escapeXml(compiled.title)}</title></head><body>${outlines}</body></opml>`;
  }

  const rows = [];
  const walk = (sections, parentId, depth) => {
    for (const section of sections) {
      rows.push({ section, parentId, depth, text: convert(section.content) });
      walk(section.children ?? [], section.id, depth + 1);
    }
  };
  walk(compiled.sections, '', 0);

  if (format === 'csv') {
    const lines = [CSV_COLUMNS.map(csvField).join(',')];
    for (const { section, parentId, depth, text: body } of rows) {
      const fields = [
        section.id, parentId, depth, section.type, section.title, body,
        section.frontMatter, section.synopsis, section.notes,
      ];
      lines.push(fields.map(csvField).join(','));
    }
    return `${lines.join('\r\n')}\r\n`;
  }

  const paragraphs = [];
  for (const { section, text: body } of rows) {
    if (section.title && !section.structural) paragraphs.push(actionParagraph(section.title));
    for (const piece of text(body).split(/\n+/)) {
      if (piece) paragraphs.push(actionParagraph(piece));
    }
  }
  return `${XML_DECLARATION}<FinalDraft DocumentType="Script" Template="No" Version="1"><Content>${paragraphs.join('')}</Content></FinalDraft>`;
}
