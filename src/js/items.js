// Item commands: the add split-button and its menu, adding documents, folders
// and references, starting a rename, and deleting through the confirmation
// modal that book deletion shares.
(() => {
  'use strict';

  const NEW_DOCUMENT_CONTENT = '<p>Start writing document here...</p>';

  // ---- Add menu -------------------------------------------------------------

  function initializeBinderAddMenu() {
    const toggle = document.getElementById('binder-add-menu-toggle');
    if (!toggle || toggle.dataset.initialized) return;
    toggle.dataset.initialized = 'true';
    toggle.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      toggleBinderAddMenu();
    });
  }

  function toggleBinderAddMenu() {
    const menu = document.getElementById('binder-add-menu');
    const toggle = document.getElementById('binder-add-menu-toggle');
    if (!menu) return;
    const isOpen = menu.classList.toggle('hidden') === false;
    if (toggle) toggle.setAttribute('aria-expanded', isOpen ? 'true' : 'false');
    if (isOpen) initializeLucide();
  }

  function closeBinderAddMenu() {
    const menu = document.getElementById('binder-add-menu');
    const toggle = document.getElementById('binder-add-menu-toggle');
    if (!menu || !toggle) return;
    menu.classList.add('hidden');
    toggle.setAttribute('aria-expanded', 'false');
  }

  function addSceneFromBinderMenu() {
    closeBinderAddMenu();
    addSceneToCurrentFolder();
  }

  function addFolderFromBinderMenu() {
    closeBinderAddMenu();
    addFolderAtBottom();
  }

  function addReferenceFromBinderMenu(sectionKey) {
    addReferenceToSection(sectionKey, true);
  }

  // ---- Adding ---------------------------------------------------------------

  function addFolderAtBottom() {
    if (!manuscriptData) return null;
    if (!Array.isArray(manuscriptData.items)) manuscriptData.items = [];
    const folder = {
      id: `f-${Date.now()}`,
      type: 'folder',
      title: 'New Folder',
      expanded: true,
      content: '',
      children: [],
    };
    manuscriptData.items.push(folder);
    saveStateToStorage();
    renderBinderTree();
    startBinderFolderRename(folder.id);
    return folder;
  }

  function isManuscriptFolder(item) {
    return Boolean(item) && item.type === 'folder' && !item.rootSection;
  }

  // The folder a new document goes to: the selected folder, else the folder
  // holding the selected item, else the first manuscript folder; null when the
  // book has none and a folder must be made.
  function findNewDocumentFolder(selectedId = activeItemId) {
    const selected = selectedId != null ? findItemById(selectedId) : null;
    if (isManuscriptFolder(selected)) return selected;
    const parent = selected ? findParentFolder(selectedId) : null;
    if (isManuscriptFolder(parent)) return parent;
    return (manuscriptData && Array.isArray(manuscriptData.items)
      ? manuscriptData.items.find(isManuscriptFolder) : null) || null;
  }

  function copyTypographySettings() {
    if (!typographySettings) return {};
    return JSON.parse(JSON.stringify(typographySettings));
  }

  function addSceneToCurrentFolder() {
    if (!manuscriptData) return null;
    const scene = {
      id: `s-${Date.now()}`,
      type: 'scene',
      title: 'New Document',
      status: 'To Do',
      synopsis: '',
      notes: '',
      typography: copyTypographySettings(),
      content: NEW_DOCUMENT_CONTENT,
    };
    const folder = findNewDocumentFolder() || addFolderAtBottom();
    if (!folder) return null;
    if (!Array.isArray(folder.children)) folder.children = [];
    folder.children.push(scene);
    saveStateToStorage();
    renderBinderTree();
    selectItem(scene.id);
    return scene;
  }

  function addReferenceToSection(sectionKey, closeMenu = false) {
    const entry = ROOT_REFERENCE_SECTIONS.find((section) => section.key === sectionKey);
    if (!entry || !manuscriptData) return null;
    ensureRootReferenceSections(manuscriptData);
    const section = manuscriptData.items.find((item) => item && item.rootSection === sectionKey);
    if (!section) return null;
    const reference = {
      id: `r-${sectionKey}-${Date.now()}`,
      type: 'reference',
      referenceType: sectionKey,
      title: `New ${entry.singular}`,
      content: '',
    };
    if (!Array.isArray(section.children)) section.children = [];
    section.children.push(reference);
    section.expanded = true;
    if (closeMenu) closeBinderAddMenu();
    saveStateToStorage();
    renderBinderTree();
    selectItem(reference.id);
    return reference;
  }

  // ---- Rename and delete ----------------------------------------------------

  function renameItemPrompt(id) {
    const item = findItemById(id);
    if (!item) return;
    if (item.type === 'folder') {
      startBinderFolderRename(id);
      return;
    }
    selectItem(id);
    const title = document.getElementById('primary-title-input');
    if (title) {
      title.focus();
      title.select();
    }
  }

  function deleteItem(id) {
    const item = findItemById(id);
    if (!item) return;
    pendingBookId = null;
    pendingDeletionId = id;
    const heading = document.getElementById('delete-modal-title');
    const name = document.getElementById('delete-item-name');
    if (heading) heading.textContent = 'Delete item?';
    if (name) name.textContent = `\u201c${item.title ?? ''}\u201d`;
    const modal = document.getElementById('delete-modal');
    if (modal) {
      modal.classList.remove('hidden');
      modal.classList.add('flex');
    }
    initializeLucide();
  }

  function closeDeleteModal() {
    pendingDeletionId = null;
    pendingBookId = null;
    const modal = document.getElementById('delete-modal');
    if (modal) {
      modal.classList.add('hidden');
      modal.classList.remove('flex');
    }
  }

  async function confirmDeleteItem() {
    if (pendingBookId) return confirmBookDeletion();
    if (pendingDeletionId == null) return undefined;
    const location = findBinderItemLocation(pendingDeletionId);
    if (location) location.items.splice(location.index, 1);
    closeDeleteModal();
    if (!location) return undefined;

    const saving = saveStateToStorage();
    renderBinderTree();
    // The first manuscript folder, else the first section. A new book lists its
    // sections before the folders added later, so list order alone would pick a
    // section although a folder exists.
    const first = manuscriptData.items.find(isManuscriptFolder) || manuscriptData.items.find(Boolean);
    if (first) {
      selectItem(first.id);
    } else {
      clearEmptyBookWorkspace();
      if (activeView === 'corkboard') renderCorkboard();
    }
    return saving;
  }

  Object.assign(window, {
    initializeBinderAddMenu, closeBinderAddMenu, addSceneFromBinderMenu, addFolderFromBinderMenu,
    addReferenceFromBinderMenu, addFolderAtBottom, addSceneToCurrentFolder, findNewDocumentFolder,
    addReferenceToSection, renameItemPrompt, deleteItem, closeDeleteModal, confirmDeleteItem,
  });
})();
