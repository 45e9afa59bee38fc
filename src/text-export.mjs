// Writes a compiled book as plain text, Markdown or MultiMarkdown: one part
// per title, body, synopsis and note, joined by blank lines.

const TEXT_FORMATS = new Set(['txt', 'md', 'multimarkdown']);

const oneLine = (text) => text.replace(/[\r\n]+/g, ' ');
const escapeHeading = (text) => text.replace(/[\\`*_{}[\]<>]/g, '\\$&');

/**
 * Returns the text of `compiled` in `format` ("txt", "md" or
 * "multimarkdown"); `convert(html, format)` turns each body into text.
 */
export function exportText(compiled, format, convert) {
  if (!TEXT_FORMATS.has(format)) throw new Error('Unsupported text format');
  if (typeof convert !== 'function') throw new Error('A content converter is required');
  const markdown = format !== 'txt';
  const parts = [];
  if (format === 'multimarkdown') parts.push(`Title: ${oneLine(String(compiled.title))}`);

  const walk = (sections, depth) => {
    for (const section of sections) {
      if (!section.structural) {
        if (section.title) {
          const title = oneLine(section.title);
          parts.push(markdown ? `${'#'.repeat(Math.min(depth + 1, 6))} ${escapeHeading(title)}` : title);
        }
        const body = convert(section.content, format);
        if (body) parts.push(body);
        if (section.synopsis) parts.push(section.synopsis);
        if (section.notes) parts.push(section.notes);
      }
      walk(section.children ?? [], depth + 1);
    }
  };
  walk(compiled.sections, 0);
  return `${parts.join('\n\n')}\n`;
}
