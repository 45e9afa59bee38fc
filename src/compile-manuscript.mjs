// Builds the compile tree of an export: a detached copy of the manuscript's
// folders and documents, limited to the chosen sections and put in the
// chosen order. Exporters read nothing of the book but this tree.

const text = (value) => (value === undefined || value === null ? '' : String(value));

// Puts the listed siblings first, in list order; the others follow as they were.
function orderSections(sections, order) {
  if (order === undefined || order === null) return sections;
  if (!Array.isArray(order)) throw new Error('Invalid section order');
  const byId = new Map(sections.map((section) => [section.id, section]));
  const listed = new Set();
  for (const entry of order) {
    const id = text(entry);
    if (listed.has(id) || !byId.has(id)) throw new Error('Invalid section order');
    listed.add(id);
  }
  return [...[...listed].map((id) => byId.get(id)), ...sections.filter((section) => !listed.has(section.id))];
}

/**
 * Compiles `manuscript` ({ title, items }) with the options `includeIds`,
 * `frontMatterIds`, `orderByParent`, `includeSynopsis` and `includeNotes`
 * into { version: 1, title, sections }. Throws with the user-facing message.
 */
export function compileManuscript(manuscript, options = {}) {
  if (!manuscript || !Array.isArray(manuscript.items)) throw new Error('Invalid manuscript');
  const settings = options ?? {};
  const include = Array.isArray(settings.includeIds) ? settings.includeIds.map(text) : null;
  const selected = include ? new Set(include) : null;
  const frontMatter = new Set(Array.isArray(settings.frontMatterIds) ? settings.frontMatterIds.map(text) : []);
  const orders = settings.orderByParent ?? {};
  const orderFor = (id) => (Object.hasOwn(orders, id) ? orders[id] : undefined);
  const seen = new Set();

  function compileList(items, parentId) {
    const sections = [];
    for (const item of items) {
      if (!item || item.rootSection || (item.type !== 'folder' && item.type !== 'scene')) continue;
      const id = text(item.id);
      if (!id || seen.has(id)) throw new Error('Sections must have unique IDs');
      seen.add(id);
      const children = compileList(Array.isArray(item.children) ? item.children : [], id);
      const isSelected = !selected || selected.has(id);
      if (!isSelected && children.length === 0) continue;
      const section = {
        id,
        type: item.type,
        title: isSelected ? text(item.title) : '',
        content: isSelected ? text(item.content) : '',
        structural: !isSelected,
        frontMatter: isSelected && frontMatter.has(id),
        children,
      };
      if (isSelected && settings.includeSynopsis) section.synopsis = text(item.synopsis);
      if (isSelected && settings.includeNotes) section.notes = text(item.notes);
      sections.push(section);
    }
    return orderSections(sections, orderFor(parentId));
  }

  // The top level is ordered under the empty key, after every deeper list.
  const sections = compileList(manuscript.items, '');
  if (include) {
    for (const id of include) {
      if (!seen.has(id)) throw new Error(`Unknown section: ${id}`);
    }
  }
  if (sections.length === 0) throw new Error('Select at least one section');
  const title = text(manuscript.title);
  return { version: 1, title: title || 'Untitled book', sections };
}
