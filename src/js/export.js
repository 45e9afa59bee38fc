// The Export button: opens the export dialog for the open book, with a store
// that keeps the book's export presets in its library entry.
(() => {
  'use strict';

  let dialogModule = null;

  function loadExportDialog() {
    dialogModule ??= import(new URL('export-dialog.mjs', document.baseURI).href).catch((error) => {
      dialogModule = null;
      throw error;
    });
    return dialogModule;
  }

  function findBookEntry(bookId) {
    return books.find((book) => book && book.id === bookId) || null;
  }

  // Presets live in the book entry; a save that cannot be stored is undone.
  function createExportPresetStore(bookId) {
    const openedEntry = findBookEntry(bookId);
    return {
      presets: openedEntry && Array.isArray(openedEntry.exportPresets) ? openedEntry.exportPresets : [],
      async savePresets(presets) {
        const entry = findBookEntry(bookId);
        if (!openedEntry || !entry || activeBookId !== bookId) throw new Error('Reopen export for the current book.');
        const hadPresets = Object.hasOwn(entry, 'exportPresets');
        const previous = entry.exportPresets;
        entry.exportPresets = presets;
        let saved = false;
        try {
          saved = await saveStateToStorage();
        } catch (error) {
          console.warn('Preset save failed.', error);
        }
        if (saved !== true) {
          if (hadPresets) entry.exportPresets = previous;
          else delete entry.exportPresets;
          throw new Error('Could not save preset.');
        }
      },
    };
  }

  async function openCompileExport() {
    if (!manuscriptData || !activeBookId) {
      alert('Open a book before exporting.');
      return;
    }
    try {
      const { openExportDialog } = await loadExportDialog();
      openExportDialog(manuscriptData, createExportPresetStore(activeBookId));
    } catch (error) {
      alert(`Could not open export: ${error && typeof error.message === 'string' ? error.message : String(error)}`);
    }
  }

  document.getElementById('compile-export-button').addEventListener('click', () => openCompileExport());

  Object.assign(window, { openCompileExport });
})();
