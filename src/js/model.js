// Manuscript model: the item tree of one book, its lookups and invariants.
(() => {
  'use strict';

  const ROOT_REFERENCE_SECTIONS = Object.freeze([
    Object.freeze({ key: 'character', title: 'Character', singular: 'Character' }),
    Object.freeze({ key: 'location', title: 'Location', singular: 'Location' }),
    Object.freeze({ key: 'notes', title: 'Notes', singular: 'Note' }),
    Object.freeze({ key: 'research', title: 'Research', singular: 'Research' }),
  ]);

  // Binder icon and colour class of each section's references; a reference of
  // an unknown section is drawn like a note.
  const REFERENCE_ITEM_ICONS = Object.freeze({
    character: Object.freeze({ icon: 'user-round', colorClass: 'text-indigo-500' }),
    location: Object.freeze({ icon: 'map-pin', colorClass: 'text-amber-500' }),
    notes: Object.freeze({ icon: 'sticky-note', colorClass: 'text-amber-500' }),
    research: Object.freeze({ icon: 'book-open', colorClass: 'text-indigo-500' }),
  });

  const DOCUMENT_STATUS_ICONS = Object.freeze({
    'To Do': 'circle-dashed',
    'First Draft': 'pencil-line',
    Revised: 'rotate-cw',
    Final: 'circle-check',
  });

  const DOCUMENT_STATUSES = Object.freeze(Object.keys(DOCUMENT_STATUS_ICONS));

  const SAMPLE_MANUSCRIPT = Object.freeze({
    title: 'The Silent Algorithm',
    items: [
      {
        id: 'f-1',
        type: 'folder',
        title: 'Act I: The Discovery',
        expanded: true,
        children: [
          {
            id: 's-1',
            type: 'scene',
            title: 'Document 1: Midnight Signal',
            status: 'Revised',
            targetWords: 1200,
            synopsis: 'Mara, a night-shift analyst, notices a signal that repeats every eleven minutes. It should not exist.',
            notes: 'Keep the opening quiet; the dread comes from routine.',
            content: 'The server room hummed the way it always did at midnight, a low choir of fans and blinking lights. Mara had stopped hearing it years ago.\n\nThen the eleventh-minute pulse came again, and for the first time she counted it.',
          },
          {
            id: 's-2',
            type: 'scene',
            title: 'Document 2: The Decryption Key',
            status: 'First Draft',
            targetWords: 1500,
            synopsis: 'Mara cracks the first layer of the signal and finds her own employee number inside it.',
            notes: 'Plant the key phrase that returns in Act II.',
            content: 'The key was not a number at all but a sentence, written in a language the machines had taught themselves. Mara read it twice before she understood it was addressed to her.',
          },
        ],
      },
      {
        id: 'f-2',
        type: 'folder',
        title: 'Act II: The Descent',
        expanded: true,
        children: [
          {
            id: 's-3',
            type: 'scene',
            title: 'Document 3: Meeting at the Pier',
            status: 'To Do',
            targetWords: 2000,
            synopsis: 'A stranger who knows about the signal asks Mara to meet at the old pier after dark.',
            notes: 'Fog, salt air, one streetlight that flickers.',
            content: 'The pier smelled of salt and old rope. Somewhere beneath the boards the tide argued with the pilings.\n\nThe stranger was already waiting, hands in pockets, watching the water as if it might answer.',
          },
        ],
      },
    ],
  });

  function createEmptyManuscript() {
    return { title: '', items: [] };
  }

  function findItemById(id, items = manuscriptData ? manuscriptData.items : []) {
    if (!Array.isArray(items)) return null;
    for (const item of items) {
      if (!item) continue;
      if (item.id === id) return item;
      // Recursing with undefined would fall back to the default list.
      if (!Array.isArray(item.children)) continue;
      const found = findItemById(id, item.children);
      if (found) return found;
    }
    return null;
  }

  function findParentFolder(id, items = manuscriptData ? manuscriptData.items : [], parent = null) {
    if (!Array.isArray(items)) return null;
    for (const item of items) {
      if (!item) continue;
      if (item.id === id) return parent;
      if (!Array.isArray(item.children)) continue;
      const found = findParentFolder(id, item.children, item);
      if (found) return found;
    }
    return null;
  }

  function findReferenceRoot(itemId) {
    if (!manuscriptData || !Array.isArray(manuscriptData.items)) return null;
    for (const item of manuscriptData.items) {
      if (!item || !item.rootSection) continue;
      if (item.id === itemId || findItemById(itemId, item.children || [])) return item;
    }
    return null;
  }

  function getSceneItems(items = manuscriptData ? manuscriptData.items : [], scenes = []) {
    if (!Array.isArray(items)) return scenes;
    for (const item of items) {
      if (!item) continue;
      if (item.type === 'scene') scenes.push(item);
      if (Array.isArray(item.children)) getSceneItems(item.children, scenes);
    }
    return scenes;
  }

  function markDocumentEdited(item) {
    if (!item || typeof item !== 'object') return;
    if (item.type === 'scene' || item.type === 'folder' || item.type === 'reference') {
      item.modifiedAt = Date.now();
    }
  }

  function createRootReferenceSection(section) {
    return {
      id: 'f-root-' + section.key + '-' + Date.now(),
      type: 'folder',
      rootSection: section.key,
      title: section.title,
      expanded: true,
      content: '',
      children: [],
    };
  }

  function ensureRootReferenceSections(manuscript) {
    if (!manuscript) return;
    if (!Array.isArray(manuscript.items)) manuscript.items = [];
    const displaced = new Map();
    clearNonFolderSectionKeys(manuscript.items, displaced);
    const sections = new Map();
    for (const section of ROOT_REFERENCE_SECTIONS) {
      const carriers = manuscript.items.filter((item) => isFolder(item) && item.rootSection === section.key);
      // A folder named like a section becomes it only in a book that has
      // none: one saved before sections existed.
      const wanted = section.title.toLowerCase();
      let existing = carriers.length > 0
        ? mergeSectionCarriers(carriers)
        : manuscript.items.find((item) => isFolder(item) && !item.rootSection
          && typeof item.title === 'string' && item.title.trim().toLowerCase() === wanted);
      if (existing) {
        existing.rootSection = section.key;
        existing.title = section.title;
      } else {
        existing = createRootReferenceSection(section);
        manuscript.items.push(existing);
      }
      sections.set(section.key, existing);
    }
    for (const [key, references] of displaced) addToSection(sections.get(key), references);
    ensureDocumentsInFolders(manuscript);
  }

  function isFolder(item) {
    return Boolean(item) && item.type === 'folder';
  }

  function isReference(item) {
    return Boolean(item) && item.type === 'reference';
  }

  function childrenOf(item) {
    return Array.isArray(item.children) ? item.children : [];
  }

  // The section a key names; an unknown key counts as notes, as the binder
  // draws a reference of unknown kind.
  function sectionKeyFor(key) {
    return ROOT_REFERENCE_SECTIONS.some((section) => section.key === key) ? key : 'notes';
  }

  function addToSection(section, references) {
    section.children = [...childrenOf(section), ...references];
  }

  // Only folders are sections; earlier versions could mark a document or a
  // reference named like one, and the binder then showed its children as the
  // section's. The binder never opens such an item, so its references are
  // collected in `displaced` for the section of its key, and anything else it
  // held takes its place beside it.
  function clearNonFolderSectionKeys(items, displaced) {
    for (let index = 0; index < items.length; index += 1) {
      const item = items[index];
      if (!item) continue;
      if (item.type !== 'folder' && 'rootSection' in item) {
        const key = sectionKeyFor(item.rootSection);
        delete item.rootSection;
        if ('children' in item) {
          const children = childrenOf(item).filter(Boolean);
          delete item.children;
          clearNonFolderSectionKeys(children, displaced);
          if (!displaced.has(key)) displaced.set(key, []);
          displaced.get(key).push(...children.filter(isReference));
          const others = children.filter((child) => !isReference(child));
          items.splice(index + 1, 0, ...others);
          // They were repaired above; the loop goes on after them.
          index += others.length;
        }
      }
      if (Array.isArray(item.children)) clearNonFolderSectionKeys(item.children, displaced);
    }
  }

  // Earlier versions could mark a second folder with a section's key (a
  // folder renamed like the section). The one holding only references stays
  // the section and takes the others' references; the others become plain
  // folders again with whatever else they hold.
  function mergeSectionCarriers(carriers) {
    const kept = carriers.find((folder) => childrenOf(folder).every(isReference)) || carriers[0];
    for (const folder of carriers) {
      if (folder === kept) continue;
      kept.children = [...childrenOf(kept), ...childrenOf(folder).filter(isReference)];
      folder.children = childrenOf(folder).filter((child) => !isReference(child));
      delete folder.rootSection;
    }
    return kept;
  }

  function ensureDocumentsInFolders(manuscript) {
    if (!manuscript || !Array.isArray(manuscript.items)) return;
    const strays = manuscript.items.filter((item) => item && item.type === 'scene');
    if (strays.length === 0) return;
    let unfiled = manuscript.items.find((item) => item && item.type === 'folder' && item.unfiledDocumentsFolder);
    if (!unfiled) {
      unfiled = {
        id: 'f-unfiled-' + Date.now(),
        type: 'folder',
        title: 'Unfiled Documents',
        expanded: true,
        unfiledDocumentsFolder: true,
        children: [],
      };
      const sectionIndex = manuscript.items.findIndex((item) => item && item.rootSection);
      if (sectionIndex === -1) manuscript.items.push(unfiled);
      else manuscript.items.splice(sectionIndex, 0, unfiled);
    }
    if (!Array.isArray(unfiled.children)) unfiled.children = [];
    unfiled.children.push(...strays);
    manuscript.items = manuscript.items.filter((item) => !strays.includes(item));
  }

  function normalizeDocumentStatus(status) {
    return Object.prototype.hasOwnProperty.call(DOCUMENT_STATUS_ICONS, status) ? status : 'To Do';
  }

  // An icon element that initializeLucide (or lucide.createIcons) draws.
  function createIconPlaceholder(name, className) {
    const icon = document.createElement('i');
    icon.setAttribute('data-lucide', name);
    icon.className = className;
    return icon;
  }

  function createDocumentStatusIcon(status, accessible = false) {
    const name = normalizeDocumentStatus(status);
    const span = document.createElement('span');
    span.className = 'document-status-icon';
    if (accessible) {
      span.setAttribute('role', 'img');
      span.setAttribute('aria-label', 'Status: ' + name);
      span.title = 'Status: ' + name;
    } else {
      span.setAttribute('aria-hidden', 'true');
    }
    span.appendChild(createIconPlaceholder(DOCUMENT_STATUS_ICONS[name], 'h-3.5 w-3.5'));
    if (typeof lucide !== 'undefined' && lucide && typeof lucide.createIcons === 'function') {
      lucide.createIcons({ root: span });
    }
    return span;
  }

  async function resetToSampleData() {
    if (!confirm('Reset manuscript to sample data? Unsaved changes will be lost.')) return;
    manuscriptData = JSON.parse(JSON.stringify(SAMPLE_MANUSCRIPT));
    ensureRootReferenceSections(manuscriptData);
    const saving = saveStateToStorage();
    updateBookTitleUI();
    renderBinderTree();
    selectItem('s-1');
    await saving;
  }

  Object.assign(window, {
    ROOT_REFERENCE_SECTIONS, REFERENCE_ITEM_ICONS, DOCUMENT_STATUSES, SAMPLE_MANUSCRIPT,
    createEmptyManuscript, findItemById, findParentFolder, findReferenceRoot, getSceneItems,
    markDocumentEdited, createRootReferenceSection, ensureRootReferenceSections,
    ensureDocumentsInFolders, normalizeDocumentStatus, createIconPlaceholder,
    createDocumentStatusIcon, resetToSampleData,
  });
})();
