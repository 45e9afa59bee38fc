// The editor surfaces: the title field and the body, their change handlers,
// the plain-text paste, the word statistics and targets, the disabled states,
// and the text-offset operations that the writing aids build on.
(() => {
  'use strict';

  const EDITOR_FOLDER_MESSAGE = 'Folders organize documents. Rename this folder in the Binder.';
  const EDITABLE_ITEM_TYPES = Object.freeze(['scene', 'folder', 'reference']);
  const WORDS_PER_READING_MINUTE = 200;

  function getActiveEditableItem() {
    if (!manuscriptData || activeItemId == null) return null;
    const item = findItemById(activeItemId);
    return item && EDITABLE_ITEM_TYPES.includes(item.type) ? item : null;
  }

  // ---- Change handlers ----------------------------------------------------

  function onEditorContentChange() {
    const item = getActiveEditableItem();
    const editor = document.getElementById('primary-editor');
    if (!item || !editor) return;

    // Marks that the edit began in (or, when none were captured, the marks
    // at the caret now) are unwrapped; the caret stays where it is.
    const touched = writingCheckMarksBeingEdited.length > 0
      ? writingCheckMarksBeingEdited : getWritingHighlightsAtSelection(editor);
    writingCheckMarksBeingEdited = [];
    if (touched.length > 0) {
      const offsets = getEditorSelectionOffsets(editor);
      clearWritingHighlights(editor, touched);
      restoreEditorSelection(editor, offsets);
    }
    hideWritingTooltip();
    writingCheckRunId += 1;

    item.content = getCleanEditorHtml(editor);
    refreshSecondaryEditorFromStore(item);
    // An untitled document is named in the binder by its text.
    if (item.type === 'scene' && !String(item.title ?? '').trim()) {
      renderBinderTree(getBinderFilterValue());
    }
    markDocumentEdited(item);
    updateWordStatsFromEditor(editor);
    scheduleAutosave();
  }

  function updateActiveItemTitle(newTitle) {
    const item = getActiveEditableItem();
    if (!item) return;
    item.title = String(newTitle ?? '');
    markDocumentEdited(item);
    scheduleAutosave();
    renderBinderTree();
    if (activeView === 'corkboard') renderCorkboard();
  }

  // Only plain text enters the body from the clipboard: line breaks become
  // <br> elements and nothing of the clipboard's markup survives.
  function handlePlainTextPaste(event, editorEl) {
    const clipboard = event && event.clipboardData;
    if (!clipboard) return;
    event.preventDefault();
    const text = clipboard.getData('text/plain') || '';
    const doc = editorEl.ownerDocument;
    const selection = doc.getSelection();
    if (!selection || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    if (!editorEl.contains(range.commonAncestorContainer)) return;

    range.deleteContents();
    const fragment = doc.createDocumentFragment();
    let lastNode = null;
    text.split(/\r\n|\r|\n/).forEach((line, index) => {
      if (index > 0) fragment.appendChild(doc.createElement('br'));
      lastNode = doc.createTextNode(line);
      fragment.appendChild(lastNode);
    });
    range.insertNode(fragment);
    const caret = doc.createRange();
    caret.setStartAfter(lastNode);
    caret.collapse(true);
    selection.removeAllRanges();
    selection.addRange(caret);
    persistEditorText(editorEl);
  }

  // ---- Word statistics ----------------------------------------------------

  // Removes every run from "<" to the next ">" and trims the ends.
  function stripEditorTags(text) {
    const source = String(text ?? '');
    return (source.indexOf('<') === -1 ? source : source.replace(/<[^>]*>/g, '')).trim();
  }

  // Matches exactly the characters of the pattern \s, so that counting gives
  // the number of pieces that splitting at runs of /\s+/ would give, without
  // building the list of pieces for a long document.
  function isWhiteSpaceCode(code) {
    if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
    if (code < 160) return false;
    return code === 160 || code === 0x1680 || (code >= 0x2000 && code <= 0x200a) || code === 0x2028
      || code === 0x2029 || code === 0x202f || code === 0x205f || code === 0x3000 || code === 0xfeff;
  }

  // Words of a text that is already stripped and trimmed.
  function countEditorWords(stripped) {
    if (!stripped) return 0;
    let words = 1;
    let inSpace = false;
    for (let index = 0; index < stripped.length; index += 1) {
      if (isWhiteSpaceCode(stripped.charCodeAt(index))) {
        if (!inSpace) { words += 1; inSpace = true; }
      } else {
        inSpace = false;
      }
    }
    return words;
  }

  function getWordStatistics(text) {
    const stripped = stripEditorTags(text);
    const words = countEditorWords(stripped);
    return { words, chars: stripped.length, minutes: Math.ceil(words / WORDS_PER_READING_MINUTE) };
  }

  function showWordStatistics({ words, chars, minutes }) {
    setElementText('editor-word-count', `${words} words`);
    setElementText('editor-char-count', `${chars} chars`);
    setElementText('editor-read-time', `${minutes} min read`);
    updateTargetWordCountStatus(words);
  }

  function updateWordStats(text) {
    showWordStatistics(getWordStatistics(text));
  }

  // The statistics of the body's rendered text, as updateWordStats would give
  // them for editor.innerText.
  function updateWordStatsFromEditor(editor) {
    showWordStatistics(getEditorRenderedStatistics(editor));
  }

  // ---- Rendered-text statistics, kept per block ---------------------------
  // Reading innerText of a long body costs far more than a keystroke may take.
  // For a body made of paragraph and division blocks without margins, the web
  // view's rendered text is each block's own rendered text followed by a line
  // break unless it already ends with one (an empty block adds nothing), so the
  // counts are kept per block and only the blocks that a change touched are
  // read again. Any other shape, a "<" in the text, or a body that is not being
  // rendered falls back to reading the whole text.

  const RENDERED_STATS_BLOCK_TAGS = Object.freeze(['P', 'DIV']);
  const RENDERED_STATS_NESTED_BLOCKS = 'p,div,ul,ol,li,blockquote,h1,h2,h3,h4,h5,h6,pre,table,hr,section,article,header,footer,aside,nav,address,figure,figcaption,dl,dt,dd,details,summary,form,fieldset,main';

  let renderedStatsEditor = null;
  let renderedStatsObserver = null;
  let renderedStatsCache = new WeakMap();

  function watchRenderedStatsEditor(editor) {
    if (renderedStatsEditor === editor) return;
    if (renderedStatsObserver) renderedStatsObserver.disconnect();
    renderedStatsEditor = editor;
    renderedStatsCache = new WeakMap();
    renderedStatsObserver = new MutationObserver((records) => forgetChangedBlocks(editor, records));
    renderedStatsObserver.observe(editor, { childList: true, characterData: true, attributes: true, subtree: true });
  }

  function forgetChangedBlocks(editor, records) {
    for (const record of records) {
      if (record.target === editor) {
        // A style of the body itself may change how every block renders.
        if (record.type === 'attributes') renderedStatsCache = new WeakMap();
        continue;
      }
      let node = record.target;
      while (node && node.parentNode !== editor) node = node.parentNode;
      if (node) renderedStatsCache.delete(node);
    }
  }

  function measureRenderedBlock(block) {
    if (!RENDERED_STATS_BLOCK_TAGS.includes(block.tagName) || block.querySelector(RENDERED_STATS_NESTED_BLOCKS)) return null;
    const style = getComputedStyle(block);
    if (style.display !== 'block' || parseFloat(style.marginTop) || parseFloat(style.marginBottom)) return null;
    const text = block.innerText;
    let runs = 0;
    let inWord = false;
    for (let index = 0; index < text.length; index += 1) {
      if (isWhiteSpaceCode(text.charCodeAt(index))) {
        inWord = false;
      } else if (!inWord) {
        inWord = true;
        runs += 1;
      }
    }
    let leading = 0;
    while (leading < text.length && isWhiteSpaceCode(text.charCodeAt(leading))) leading += 1;
    let trailing = 0;
    while (trailing < text.length - leading && isWhiteSpaceCode(text.charCodeAt(text.length - 1 - trailing))) trailing += 1;
    // The line break that ends the block, unless its text already ends with one.
    const closing = text.length > 0 && !text.endsWith('\n') ? 1 : 0;
    return {
      length: text.length + closing,
      runs,
      leading,
      trailing: trailing + closing,
      blank: leading === text.length,
      hasTagStart: text.indexOf('<') !== -1,
    };
  }

  function getEditorRenderedStatistics(editor) {
    watchRenderedStatsEditor(editor);
    forgetChangedBlocks(editor, renderedStatsObserver.takeRecords());
    const pieces = editor.getClientRects().length > 0 ? collectRenderedPieces(editor) : null;
    if (!pieces) {
      renderedStatsCache = new WeakMap();
      return getWordStatistics(editor.innerText);
    }
    let total = 0;
    let words = 0;
    for (const piece of pieces) {
      total += piece.length;
      words += piece.runs;
    }
    let leading = 0;
    for (const piece of pieces) {
      if (!piece.blank) { leading += piece.leading; break; }
      leading += piece.length;
    }
    let trailing = 0;
    for (let index = pieces.length - 1; index >= 0; index -= 1) {
      if (!pieces[index].blank) { trailing += pieces[index].trailing; break; }
      trailing += pieces[index].length;
    }
    const chars = Math.max(0, total - leading - trailing);
    return { words, chars, minutes: Math.ceil(words / WORDS_PER_READING_MINUTE) };
  }

  // A body just loaded has none of its blocks measured; they are measured in
  // a task of their own (a message, not a timer: timers wait behind a hidden
  // page's), so that the first key press reads only the block it changed.
  let renderedStatsPending = null;

  function measureEditorBlocksSoon(editor) {
    if (!renderedStatsPending) {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        const pending = renderedStatsPending;
        renderedStatsPending = null;
        if (!pending.isConnected || pending.getClientRects().length === 0) return;
        watchRenderedStatsEditor(pending);
        forgetChangedBlocks(pending, renderedStatsObserver.takeRecords());
        collectRenderedPieces(pending);
      };
      channel.port2.postMessage(null);
    }
    renderedStatsPending = editor;
  }

  // The body's non-empty blocks with their cached measures, or null when the
  // body does not have the simple shape.
  function collectRenderedPieces(editor) {
    const pieces = [];
    for (let node = editor.firstChild; node; node = node.nextSibling) {
      if (node.nodeType === 8) continue;
      if (node.nodeType === 3) {
        if (node.data.trim() === '') continue;
        return null;
      }
      if (node.nodeType !== 1) return null;
      let measure = renderedStatsCache.get(node);
      if (measure === undefined) {
        measure = measureRenderedBlock(node);
        renderedStatsCache.set(node, measure);
      }
      if (!measure || measure.hasTagStart) return null;
      if (measure.length > 0) pieces.push(measure);
    }
    return pieces;
  }

  function setElementText(id, text) {
    const element = document.getElementById(id);
    if (element && element.textContent !== text) element.textContent = text;
  }

  function updateTargetWordCountStatus(wordCount) {
    const reached = document.getElementById('target-word-count-reached');
    const notReached = document.getElementById('target-word-count-not-reached');
    const item = manuscriptData && activeItemId != null ? findItemById(activeItemId) : null;
    const target = Number(item ? item.targetWords : 0);
    const hasTarget = Number.isFinite(target) && target > 0;
    const isReached = hasTarget && wordCount >= target;
    if (reached) reached.classList.toggle('hidden', !isReached);
    if (notReached) notReached.classList.toggle('hidden', !hasTarget || isReached);
  }

  // Each document counts the words of its rendered text, as the statistics
  // bar does; a count is kept until the document's body changes.
  const storedWordCounts = new WeakMap();

  function countStoredWords(item) {
    const cached = storedWordCounts.get(item);
    if (cached && cached.content === item.content) return cached.words;
    const words = countEditorWords(getStoredBodyText(item.content).trim());
    storedWordCounts.set(item, { content: item.content, words });
    return words;
  }

  function calculateTotalWords() {
    let total = 0;
    const visit = (items) => {
      if (!Array.isArray(items)) return;
      for (const item of items) {
        if (!item) continue;
        if (item.type === 'scene' && item.content) total += countStoredWords(item);
        visit(item.children);
      }
    };
    if (manuscriptData) visit(manuscriptData.items);
    setElementText('total-manuscript-words', `${total.toLocaleString()} words total`);
    return total;
  }

  // ---- Active surface and editable state ------------------------------------

  function setActiveEditorSurface(surface) {
    activeEditorSurface = surface === 'title' ? 'title' : 'body';
    updateToolbarFormattingState();
  }

  function handlePrimaryEditorSelectionChange() {
    const editor = document.getElementById('primary-editor');
    const selection = document.getSelection();
    if (editor && selection && selection.rangeCount > 0
      && editor.contains(selection.getRangeAt(0).commonAncestorContainer)) {
      activeEditorSurface = 'body';
    }
    updateToolbarFormattingState();
  }

  function setPrimaryEditorEditable(isEditable, isEmptyBook = false, inactiveMessage = '') {
    const title = document.getElementById('primary-title-input');
    if (title) {
      title.disabled = !isEditable;
      title.placeholder = isEditable ? 'Item Title...'
        : (isEmptyBook ? 'Add a document or folder first' : 'Select an item');
    }
    for (const id of ['primary-editor', 'secondary-editor']) {
      const surface = document.getElementById(id);
      if (!surface) continue;
      surface.setAttribute('contenteditable', isEditable ? 'true' : 'false');
      surface.setAttribute('aria-disabled', isEditable ? 'false' : 'true');
      surface.classList.toggle('opacity-50', !isEditable);
      surface.classList.toggle('cursor-not-allowed', !isEditable);
    }
    const primary = document.getElementById('primary-editor');
    if (primary) primary.classList.toggle('is-empty-book', !isEditable && isEmptyBook);
    const message = document.getElementById('primary-editor-empty-message');
    if (message) {
      message.textContent = inactiveMessage || (isEmptyBook
        ? 'Add a document or folder first to begin writing.'
        : 'Select an item to start writing.');
      message.classList.toggle('hidden', isEditable);
    }
    document.querySelectorAll('[data-editor-command]').forEach((control) => {
      control.disabled = !isEditable;
      control.classList.toggle('opacity-40', !isEditable);
      control.classList.toggle('cursor-not-allowed', !isEditable);
      refreshCustomSelect(control);
    });
  }

  function clearEmptyBookWorkspace() {
    activeItemId = null;
    const title = document.getElementById('primary-title-input');
    const editor = document.getElementById('primary-editor');
    if (title) title.value = '';
    if (editor) editor.innerHTML = '';
    setPrimaryEditorEditable(false, true);
    updateWordStats('');
    clearInspectorForEmptyBook();
  }

  function clearInspectorForEmptyBook() {
    setElementText('inspector-type', 'Book');
    setInspectorFieldsEnabled(false);
    const status = document.getElementById('inspector-status');
    if (status) {
      status.value = 'To Do';
      refreshCustomSelect(status);
    }
    for (const id of ['inspector-target-words', 'inspector-synopsis', 'inspector-notes']) {
      const field = document.getElementById(id);
      if (field) field.value = '';
    }
  }

  // ---- Text offsets ---------------------------------------------------------
  // A position is the count of UTF-16 code units of text before it; in an
  // editable body the text is its text nodes joined with nothing in between.

  function isTextControl(element) {
    if (!element || typeof element.tagName !== 'string') return false;
    const tag = element.tagName.toUpperCase();
    return tag === 'INPUT' || tag === 'TEXTAREA';
  }

  function measureTextBefore(surface, container, offset) {
    const range = surface.ownerDocument.createRange();
    range.selectNodeContents(surface);
    range.setEnd(container, offset);
    return range.toString().length;
  }

  function getEditorSelectionOffsets(element) {
    if (!element) return null;
    if (isTextControl(element)) {
      const { selectionStart, selectionEnd } = element;
      if (selectionStart == null || selectionEnd == null) return null;
      return { start: selectionStart, end: selectionEnd };
    }
    const selection = element.ownerDocument.getSelection();
    if (!selection || selection.rangeCount === 0) return null;
    const range = selection.getRangeAt(0);
    if (!element.contains(range.startContainer) || !element.contains(range.endContainer)) return null;
    return {
      start: measureTextBefore(element, range.startContainer, range.startOffset),
      end: measureTextBefore(element, range.endContainer, range.endOffset),
    };
  }

  // The text position for an offset: the first text node whose length reaches
  // the remaining count, so a boundary lands at the end of the earlier node.
  function locateTextPosition(surface, offset) {
    let remaining = Math.max(0, Number(offset) || 0);
    const walker = surface.ownerDocument.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.data.length >= remaining) return { node, offset: remaining };
      remaining -= node.data.length;
    }
    return { node: surface, offset: surface.childNodes.length };
  }

  function restoreEditorSelection(element, offsets) {
    if (!element || !offsets) return;
    if (isTextControl(element)) {
      element.focus();
      element.setSelectionRange(offsets.start, offsets.end);
      return;
    }
    const doc = element.ownerDocument;
    const start = locateTextPosition(element, offsets.start);
    const end = locateTextPosition(element, offsets.end);
    const range = doc.createRange();
    range.setStart(start.node, start.offset);
    range.setEnd(end.node, end.offset);
    const selection = doc.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  function getTextBeforeSelection(element, offset) {
    if (!element) return '';
    if (isTextControl(element)) return String(element.value ?? '').slice(0, offset);
    const selection = element.ownerDocument.getSelection();
    if (!selection || selection.rangeCount === 0) return '';
    const range = selection.getRangeAt(0);
    if (!element.contains(range.startContainer)) return '';
    const before = element.ownerDocument.createRange();
    before.selectNodeContents(element);
    before.setEnd(range.startContainer, range.startOffset);
    return before.toString();
  }

  function replaceEditorText(element, start, end, text) {
    if (!element) return;
    if (isTextControl(element)) {
      element.setRangeText(String(text ?? ''), start, end, 'end');
      return;
    }
    restoreEditorSelection(element, { start, end });
    const doc = element.ownerDocument;
    const selection = doc.getSelection();
    if (!selection || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    range.deleteContents();
    const node = doc.createTextNode(String(text ?? ''));
    range.insertNode(node);
    const caret = doc.createRange();
    caret.setStartAfter(node);
    caret.collapse(true);
    selection.removeAllRanges();
    selection.addRange(caret);
  }

  // Up to maxLength characters of text right before the caret, read from the
  // caret's own text nodes backwards: the writing aids look only at the end of
  // the text, and measuring from the start of a long body costs a keystroke.
  function getTextBeforeCaret(element, maxLength) {
    if (!element) return '';
    if (isTextControl(element)) {
      const end = element.selectionStart ?? 0;
      return String(element.value ?? '').slice(Math.max(0, end - maxLength), end);
    }
    const selection = element.ownerDocument.getSelection();
    if (!selection || selection.rangeCount === 0) return '';
    const range = selection.getRangeAt(0);
    const container = range.startContainer;
    if (!element.contains(container)) return '';
    const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    let text = '';
    let node;
    if (container.nodeType === Node.TEXT_NODE) {
      text = container.data.slice(0, range.startOffset);
      walker.currentNode = container;
      node = walker.previousNode();
    } else if (range.startOffset < container.childNodes.length) {
      walker.currentNode = container.childNodes[range.startOffset];
      node = walker.previousNode();
    } else {
      walker.currentNode = container;
      node = walker.lastChild();
      if (!node) {
        walker.currentNode = container;
        node = walker.previousNode();
      }
    }
    while (node && text.length < maxLength) {
      text = node.data + text;
      node = walker.previousNode();
    }
    return text.length > maxLength ? text.slice(text.length - maxLength) : text;
  }

  // Hands a change that the page made to the surface's own change handler.
  function persistEditorText(element) {
    if (!element) return;
    if (element.id === 'primary-editor') {
      onEditorContentChange();
    } else if (element.id === 'secondary-editor') {
      onSecondaryContentChange();
    } else if (element.hasAttribute('data-scene-title')) {
      updateSceneTitleFromCard(element.getAttribute('data-scene-title'), element.value);
    } else if (element.hasAttribute('data-scene-synopsis')) {
      updateSceneSynopsisFromCard(element.getAttribute('data-scene-synopsis'), element.value);
    }
  }

  Object.assign(window, {
    EDITOR_FOLDER_MESSAGE, onEditorContentChange, updateActiveItemTitle, handlePlainTextPaste,
    stripEditorTags, countEditorWords, getWordStatistics, updateWordStats,
    getEditorRenderedStatistics, updateTargetWordCountStatus, calculateTotalWords,
    setActiveEditorSurface, handlePrimaryEditorSelectionChange, setPrimaryEditorEditable,
    clearEmptyBookWorkspace, isTextControl, getEditorSelectionOffsets, restoreEditorSelection,
    getTextBeforeSelection, getTextBeforeCaret, replaceEditorText, persistEditorText,
    updateWordStatsFromEditor, measureEditorBlocksSoon,
  });
})();
