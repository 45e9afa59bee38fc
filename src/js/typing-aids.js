// Typing macros ("--" and Space gives an em dash) and mentions (a list of the
// book's characters after "@", its locations after "#", the text macros after
// "/") on the document body, the split-screen body and the corkboard fields.
(() => {
  'use strict';

  const TYPING_MACROS = Object.freeze([
    Object.freeze({ trigger: '--', replacement: '\u2014' }),
    Object.freeze({ trigger: '...', replacement: '\u2026' }),
    Object.freeze({ trigger: '->', replacement: '\u2192' }),
    Object.freeze({ trigger: '<-', replacement: '\u2190' }),
    Object.freeze({ trigger: '!=', replacement: '\u2260' }),
  ]);
  // Longest trigger first; the table's order among equal lengths.
  const MACROS_LONGEST_FIRST = Object.freeze(TYPING_MACROS
    .map((macro, index) => ({ macro, index }))
    .sort((a, b) => b.macro.trigger.length - a.macro.trigger.length || a.index - b.index)
    .map(({ macro }) => macro));
  const LONGEST_TRIGGER = MACROS_LONGEST_FIRST[0].trigger.length;

  const MENTION_TRIGGERS = Object.freeze({ '@': 'character', '#': 'location', '/': 'macro' });
  const MENTION_LABELS = Object.freeze({
    character: 'Character suggestions',
    location: 'Location suggestions',
    macro: 'Macro suggestions',
  });
  // A trigger and the characters after it that are neither white space nor a
  // trigger, up to the caret.
  const MENTION_PATTERN = /[@#/][^\s@#/]*$/;
  const MENTION_LOOKBEHIND = 256;
  const MENTION_LIST_WIDTH_ROOM = 208;
  const MENTION_LIST_HEIGHT_ROOM = 160;

  const titleCollator = new Intl.Collator();
  // Set while a suggestion is being inserted: the insertion's own input event
  // must not open a list again from the inserted text.
  let insertingMention = false;

  function getMentionOverlay() {
    return document.getElementById('character-mention-overlay');
  }

  function getCaretSelection(editorEl) {
    const selection = editorEl.ownerDocument.getSelection();
    if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return null;
    const range = selection.getRangeAt(0);
    return editorEl.contains(range.startContainer) ? range : null;
  }

  function hasCaret(editorEl) {
    if (isTextControl(editorEl)) {
      return editorEl.selectionStart != null && editorEl.selectionStart === editorEl.selectionEnd;
    }
    return getCaretSelection(editorEl) !== null;
  }

  // Replaces the span of an editable body through the web view's own editing
  // commands, so the change is one step of its undo history and the command's
  // input event stores it. A text control takes the text directly and is
  // persisted here.
  function insertPlainText(editorEl, start, end, text, lineBreak = false) {
    if (isTextControl(editorEl)) {
      replaceEditorText(editorEl, start, end, text);
      persistEditorText(editorEl);
      return;
    }
    restoreEditorSelection(editorEl, { start, end });
    if (text) {
      document.execCommand('insertText', false, text);
    } else if (start !== end) {
      document.execCommand('delete', false);
    }
    if (lineBreak) document.execCommand('insertLineBreak', false);
  }

  // ---- Typing macros ----------------------------------------------------------

  // The macro whose trigger ends the text, longest first; null for none.
  function findTypingMacro(textBefore) {
    return MACROS_LONGEST_FIRST.find((macro) => textBefore.endsWith(macro.trigger)) ?? null;
  }

  function handleTypingMacro(event, editorEl) {
    if (!event || !editorEl || event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
    const key = event.key === ' ' || event.key === 'Spacebar' ? 'Space' : event.key;
    if (key !== 'Space' && key !== 'Tab' && key !== 'Enter') return;
    if (!hasCaret(editorEl)) return;
    const macro = findTypingMacro(getTextBeforeCaret(editorEl, LONGEST_TRIGGER));
    if (!macro) return;
    event.preventDefault();

    const caret = getEditorSelectionOffsets(editorEl).start;
    const start = caret - macro.trigger.length;
    if (isTextControl(editorEl)) {
      let delimiter = '';
      if (key === 'Space') delimiter = ' ';
      else if (key === 'Enter' && editorEl.tagName === 'TEXTAREA') delimiter = '\n';
      insertPlainText(editorEl, start, caret, macro.replacement + delimiter);
      return;
    }
    const blank = key === 'Space' ? '\u00a0' : '';
    insertPlainText(editorEl, start, caret, macro.replacement + blank, key === 'Enter');
  }

  // ---- Mentions ---------------------------------------------------------------

  function getCharacterMentionContext(editorEl) {
    if (!editorEl) return null;
    let caretRange = null;
    if (isTextControl(editorEl)) {
      if (!hasCaret(editorEl)) return null;
    } else {
      caretRange = getCaretSelection(editorEl);
      if (!caretRange) return null;
    }
    let before = getTextBeforeCaret(editorEl, MENTION_LOOKBEHIND);
    let match = MENTION_PATTERN.exec(before);
    if (!match && before.length >= MENTION_LOOKBEHIND && !/[\s@#/]/.test(before)) {
      // A run longer than the look-behind: read the whole text before the caret.
      before = getTextBeforeSelection(editorEl, editorEl.selectionStart);
      match = MENTION_PATTERN.exec(before);
    }
    if (!match) return null;
    const end = getEditorSelectionOffsets(editorEl).start;
    return {
      start: end - match[0].length,
      end,
      query: match[0].slice(1),
      referenceType: MENTION_TRIGGERS[match[0][0]],
      caretRect: caretRange ? caretRange.getBoundingClientRect() : editorEl.getBoundingClientRect(),
    };
  }

  function getCharacterMentionCandidates(query, referenceType) {
    const wanted = String(query ?? '');
    if (referenceType === 'macro') {
      return (Array.isArray(textMacros) ? textMacros : [])
        .filter((macro) => String(macro.abbreviation ?? '').includes(wanted))
        .map((macro) => ({ title: macro.abbreviation, macroText: macro.text }));
    }
    if (!manuscriptData || !Array.isArray(manuscriptData.items)) return [];
    const section = manuscriptData.items.find((item) => item && item.rootSection === referenceType);
    if (!section || !Array.isArray(section.children)) return [];
    const needle = wanted.toLocaleLowerCase();
    return section.children
      .filter((item) => item && item.type === 'reference' && item.referenceType === referenceType
        && typeof item.title === 'string' && item.title.trim() !== ''
        && item.title.toLocaleLowerCase().includes(needle))
      .sort((a, b) => titleCollator.compare(a.title, b.title));
  }

  function updateCharacterMention(editorEl) {
    if (insertingMention) return;
    const context = getCharacterMentionContext(editorEl);
    if (!context) {
      closeCharacterMention();
      return;
    }
    const candidates = getCharacterMentionCandidates(context.query, context.referenceType);
    if (candidates.length === 0) {
      closeCharacterMention();
      return;
    }
    const previous = characterMentionState;
    let activeIndex = 0;
    if (previous && previous.editorEl === editorEl && previous.query === context.query
      && previous.referenceType === context.referenceType) {
      activeIndex = Math.min(previous.activeIndex, candidates.length - 1);
    }
    if (previous && previous.editorEl !== editorEl) previous.editorEl.removeAttribute('aria-activedescendant');
    characterMentionState = { ...context, editorEl, candidates, activeIndex };
    renderCharacterMentionOverlay();
  }

  function getMentionOptionLabel(candidate, referenceType) {
    return referenceType === 'macro'
      ? `/${candidate.title} \u2014 ${candidate.macroText}`
      : candidate.title;
  }

  function placeMentionOverlay(overlay, state) {
    const rect = state.caretRect;
    let left;
    let top;
    if (rect && (rect.width || rect.height)) {
      left = Math.min(Math.max(rect.left, 8), window.innerWidth - MENTION_LIST_WIDTH_ROOM);
      top = Math.min(rect.bottom + 6, window.innerHeight - MENTION_LIST_HEIGHT_ROOM);
    } else {
      const surface = state.editorEl.getBoundingClientRect();
      left = Math.max(surface.left, 8);
      top = Math.min(surface.top + 28, window.innerHeight - MENTION_LIST_HEIGHT_ROOM);
    }
    overlay.style.left = `${left}px`;
    overlay.style.top = `${top}px`;
  }

  function renderCharacterMentionOverlay() {
    const overlay = getMentionOverlay();
    const state = characterMentionState;
    if (!overlay || !state) return;
    const fragment = document.createDocumentFragment();
    state.candidates.forEach((candidate, index) => {
      const option = document.createElement('button');
      option.type = 'button';
      option.id = `character-mention-option-${index}`;
      option.className = 'character-mention-option';
      option.setAttribute('role', 'option');
      option.setAttribute('aria-selected', index === state.activeIndex ? 'true' : 'false');
      option.tabIndex = -1;
      option.dataset.mentionIndex = String(index);
      option.textContent = getMentionOptionLabel(candidate, state.referenceType);
      fragment.appendChild(option);
    });
    overlay.replaceChildren(fragment);
    placeMentionOverlay(overlay, state);
    overlay.classList.add('is-open');
    overlay.setAttribute('aria-label', MENTION_LABELS[state.referenceType]);
    state.editorEl.setAttribute('aria-activedescendant', `character-mention-option-${state.activeIndex}`);
  }

  function handleCharacterMentionKeydown(event, editorEl) {
    const state = characterMentionState;
    if (!state || state.editorEl !== editorEl) return false;
    const count = state.candidates.length;
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        event.preventDefault();
        state.activeIndex = (state.activeIndex + (event.key === 'ArrowDown' ? 1 : count - 1)) % count;
        renderCharacterMentionOverlay();
        return true;
      case 'Enter':
      case 'Tab':
        event.preventDefault();
        insertCharacterMention(state.activeIndex);
        return true;
      case 'Escape':
        event.preventDefault();
        closeCharacterMention();
        return true;
      default:
        return false;
    }
  }

  function insertCharacterMention(index) {
    const state = characterMentionState;
    if (!state) return;
    const candidate = state.candidates[index];
    if (!candidate) return;
    const text = state.referenceType === 'macro' ? String(candidate.macroText ?? '') : `${candidate.title} `;
    const { editorEl, start, end } = state;
    editorEl.focus();
    closeCharacterMention();
    insertingMention = true;
    try {
      insertPlainText(editorEl, start, end, text);
    } finally {
      insertingMention = false;
    }
  }

  function closeCharacterMention() {
    const overlay = getMentionOverlay();
    if (characterMentionState) characterMentionState.editorEl.removeAttribute('aria-activedescendant');
    if (overlay) {
      overlay.classList.remove('is-open');
      overlay.replaceChildren();
    }
    characterMentionState = null;
  }

  // ---- Wiring -------------------------------------------------------------------

  function handleWritingAidKeydown(event, editorEl) {
    if (!handleCharacterMentionKeydown(event, editorEl)) handleTypingMacro(event, editorEl);
  }

  function installTypingAids() {
    const body = document.getElementById('primary-editor');
    if (body) {
      body.addEventListener('keydown', (event) => handleWritingAidKeydown(event, body));
      // After the markup's own input handler, which stores the change.
      body.addEventListener('input', () => updateCharacterMention(body));
    }
    const pane = document.getElementById('secondary-editor');
    if (pane) pane.addEventListener('keydown', (event) => handleWritingAidKeydown(event, pane));
    // The corkboard's card title and synopsis fields, rebuilt with every
    // render: one listener each on the grid. The input listener comes after
    // the corkboard's own, which stores the change.
    const grid = document.getElementById('corkboard-grid');
    if (grid) {
      const cardField = (event) => (event.target instanceof Element
        ? event.target.closest('[data-scene-title], [data-scene-synopsis]') : null);
      grid.addEventListener('keydown', (event) => {
        const field = cardField(event);
        if (field) handleWritingAidKeydown(event, field);
      });
      grid.addEventListener('input', (event) => {
        const field = cardField(event);
        if (field) updateCharacterMention(field);
      });
    }

    const overlay = getMentionOverlay();
    if (overlay) {
      overlay.addEventListener('mousedown', (event) => {
        const option = event.target instanceof Element ? event.target.closest('.character-mention-option') : null;
        if (!option) return;
        event.preventDefault();
        insertCharacterMention(Number(option.dataset.mentionIndex));
      });
    }
    document.addEventListener('mousedown', (event) => {
      if (!characterMentionState) return;
      if (overlay && event.target instanceof Node && overlay.contains(event.target)) return;
      closeCharacterMention();
    });
  }

  installTypingAids();

  Object.assign(window, {
    TYPING_MACROS, findTypingMacro, handleTypingMacro, handleWritingAidKeydown,
    getCharacterMentionContext, getCharacterMentionCandidates, updateCharacterMention,
    renderCharacterMentionOverlay, handleCharacterMentionKeydown, insertCharacterMention,
    closeCharacterMention,
  });
})();
