// The writing check: the open document's text goes to the grammar checker in
// its worker, and the issues it reports are marked in the body (red for
// spelling, blue for grammar) with their message in a tooltip. Marks are
// presentation only: they never reach the stored document.
(() => {
  'use strict';

  const MARK_SELECTOR = 'span[data-writing-check]';
  const OWN_RULE_PATTERN = /\bstanding\s+(in the bed)\b/gi;
  const OWN_RULE_MESSAGE = 'Use \u201con the bed\u201d when someone is standing atop it.';
  const DEFAULT_MESSAGE = 'Writing suggestion';
  const TOOLTIP_MARGIN = 12;

  const markIssues = new WeakMap();
  const plainTextTemplate = document.createElement('template');

  function getEditor() {
    return document.getElementById('primary-editor');
  }

  // ---- Positions ------------------------------------------------------------------

  const SURROGATE = /[\ud800-\udfff]/;

  // Counts, for a text, the code points before a UTF-16 offset and the other
  // way round. Text without surrogates (the usual case) maps one to one.
  function createPositionMap(text) {
    const source = String(text ?? '');
    if (!SURROGATE.test(source)) {
      const clamp = (value) => Math.min(Math.max(0, value), source.length);
      return { toCodePoints: clamp, toCodeUnits: clamp };
    }
    const unitsAtPoint = [0];
    for (let unit = 0; unit < source.length;) {
      const code = source.codePointAt(unit);
      unit += code > 0xffff ? 2 : 1;
      unitsAtPoint.push(unit);
    }
    const toCodeUnits = (points) => unitsAtPoint[Math.min(Math.max(0, points), unitsAtPoint.length - 1)];
    const toCodePoints = (units) => {
      let low = 0;
      let high = unitsAtPoint.length - 1;
      const wanted = Math.min(Math.max(0, units), source.length);
      while (low < high) {
        const middle = (low + high + 1) >> 1;
        if (unitsAtPoint[middle] <= wanted) low = middle; else high = middle - 1;
      }
      return low;
    };
    return { toCodePoints, toCodeUnits };
  }

  let lastPositionText = null;
  let lastPositionMap = null;
  function getPositionMap(text) {
    if (text !== lastPositionText) {
      lastPositionText = text;
      lastPositionMap = createPositionMap(text);
    }
    return lastPositionMap;
  }

  // The number of UTF-16 code units taken by the first `index` code points.
  function codePointIndexToCodeUnitOffset(text, index) {
    return getPositionMap(String(text ?? '')).toCodeUnits(Number(index) || 0);
  }

  // ---- Issues -------------------------------------------------------------------

  function callOptional(lint, name) {
    return lint && typeof lint[name] === 'function' ? lint[name]() : undefined;
  }

  // The checker counts its spans in UTF-16 code units; issues count code points.
  function normalizeHarperIssues(lints, sourceText) {
    const text = String(sourceText ?? '');
    const positions = getPositionMap(text);
    const issues = [];
    for (const lint of Array.isArray(lints) ? lints : []) {
      const span = lint.span();
      const kindName = String(callOptional(lint, 'lint_kind') ?? '');
      const message = callOptional(lint, 'message');
      issues.push({
        start: positions.toCodePoints(Number(span.start)),
        end: positions.toCodePoints(Number(span.end)),
        kind: kindName.toLowerCase().includes('spelling') ? 'spelling' : 'grammar',
        message: message === undefined ? DEFAULT_MESSAGE : String(message),
      });
    }
    for (const match of text.matchAll(OWN_RULE_PATTERN)) {
      const phraseStart = match.index + match[0].length - match[1].length;
      issues.push({
        start: positions.toCodePoints(phraseStart),
        end: positions.toCodePoints(phraseStart + match[1].length),
        kind: 'grammar',
        message: OWN_RULE_MESSAGE,
      });
    }
    return issues.sort((a, b) => a.start - b.start || b.end - a.end);
  }

  // ---- Marks --------------------------------------------------------------------

  function unwrapMark(mark) {
    const parent = mark.parentNode;
    if (!parent) return;
    while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
    parent.removeChild(mark);
  }

  function clearWritingHighlights(body, marks) {
    if (!body) return [];
    const targets = marks && marks.length > 0
      ? [...marks].filter((mark) => mark !== body && body.contains(mark))
      : [...body.querySelectorAll(MARK_SELECTOR)];
    if (targets.length === 0) return targets;
    targets.forEach(unwrapMark);
    body.normalize();
    return targets;
  }

  function getCleanEditorHtml(body) {
    if (!body) return '';
    if (!body.querySelector(MARK_SELECTOR)) return body.innerHTML;
    const copy = body.cloneNode(true);
    copy.querySelectorAll(MARK_SELECTOR).forEach(unwrapMark);
    copy.normalize();
    return copy.innerHTML;
  }

  function getWritingHighlightsAtSelection(body) {
    if (!body) return [];
    const selection = body.ownerDocument.getSelection();
    if (!selection || selection.rangeCount === 0) return [];
    const range = selection.getRangeAt(0);
    if (!body.contains(range.startContainer) || !body.contains(range.endContainer)) return [];
    if (!body.querySelector(MARK_SELECTOR)) return [];
    const found = new Set();
    const anchor = selection.anchorNode;
    const anchorElement = anchor && anchor.nodeType === Node.ELEMENT_NODE ? anchor : anchor && anchor.parentElement;
    const around = anchorElement ? anchorElement.closest(MARK_SELECTOR) : null;
    if (around && body.contains(around) && around !== body) found.add(around);
    for (const mark of body.querySelectorAll(MARK_SELECTOR)) {
      if (range.intersectsNode(mark)) found.add(mark);
    }
    return [...found];
  }

  function captureWritingCheckEdit() {
    writingCheckMarksBeingEdited = getWritingHighlightsAtSelection(getEditor());
  }

  // The body's text nodes with the offset at which each starts.
  function collectTextNodes(body) {
    const nodes = [];
    const starts = [];
    let offset = 0;
    const walker = body.ownerDocument.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      nodes.push(node);
      starts.push(offset);
      offset += node.data.length;
    }
    return { nodes, starts };
  }

  // The first node among nodes[0..limit] whose span, ends included, holds the
  // offset: a boundary resolves to the end of the earlier node.
  function findTextPosition(textNodes, limit, offset) {
    const { nodes, starts } = textNodes;
    let low = 0;
    let high = limit;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (starts[middle] + nodes[middle].data.length >= offset) high = middle; else low = middle + 1;
    }
    if (low > limit || low >= nodes.length) return null;
    const local = offset - starts[low];
    if (local < 0 || local > nodes[low].data.length) return null;
    return { index: low, node: nodes[low], offset: local };
  }

  function createMark(issue) {
    const mark = document.createElement('span');
    mark.setAttribute('data-writing-check', issue.kind);
    mark.className = issue.kind === 'spelling' ? 'writing-issue-spelling' : 'writing-issue-grammar';
    mark.setAttribute('aria-label', issue.message);
    markIssues.set(mark, issue);
    mark.addEventListener('mouseenter', (event) => showWritingTooltip(event, markIssues.get(mark)));
    mark.addEventListener('mousemove', (event) => moveWritingTooltip(event));
    mark.addEventListener('mouseleave', () => hideWritingTooltip());
    return mark;
  }

  // Replaces all marks of the body. Issues are applied from the end of the text
  // backwards, so a wrap never moves the text of the issues still to come, and
  // the nodes before the last wrapped start keep their offsets.
  function highlightWritingIssues(issues, sourceText) {
    const body = getEditor();
    if (!body) return;
    const offsets = getEditorSelectionOffsets(body);
    clearWritingHighlights(body);
    const text = String(sourceText ?? '');
    const ordered = (Array.isArray(issues) ? issues : [])
      .filter((issue) => issue.end > issue.start)
      .sort((a, b) => b.start - a.start || b.end - a.end);
    const textNodes = collectTextNodes(body);
    let limit = textNodes.nodes.length - 1;
    let protectedStart = Infinity;
    for (const issue of ordered) {
      if (issue.end > protectedStart) continue;
      const start = findTextPosition(textNodes, limit, codePointIndexToCodeUnitOffset(text, issue.start));
      const end = findTextPosition(textNodes, limit, codePointIndexToCodeUnitOffset(text, issue.end));
      if (!start || !end) continue;
      const range = document.createRange();
      range.setStart(start.node, start.offset);
      range.setEnd(end.node, end.offset);
      try {
        range.surroundContents(createMark(issue));
      } catch {
        continue;
      }
      protectedStart = issue.start;
      limit = start.index;
    }
    // Wrapping split the caret's text node: put the caret back by offsets.
    if (offsets) restoreEditorSelection(body, offsets);
  }

  // ---- Tooltip ------------------------------------------------------------------

  function getTooltip() {
    return document.getElementById('writing-check-tooltip');
  }

  function showWritingTooltip(event, issue) {
    const tooltip = getTooltip();
    if (!tooltip || !issue) return;
    tooltip.textContent = issue.message;
    tooltip.setAttribute('data-kind', issue.kind);
    tooltip.setAttribute('data-visible', 'true');
    moveWritingTooltip(event);
  }

  function moveWritingTooltip(event) {
    const tooltip = getTooltip();
    if (!tooltip || !event) return;
    const left = Math.max(TOOLTIP_MARGIN, Math.min(event.clientX + 12,
      window.innerWidth - tooltip.offsetWidth - TOOLTIP_MARGIN));
    const top = Math.max(TOOLTIP_MARGIN, Math.min(event.clientY + 16,
      window.innerHeight - tooltip.offsetHeight - TOOLTIP_MARGIN));
    tooltip.style.left = `${left}px`;
    tooltip.style.top = `${top}px`;
  }

  function hideWritingTooltip() {
    const tooltip = getTooltip();
    if (tooltip && tooltip.getAttribute('data-visible') !== 'false') tooltip.setAttribute('data-visible', 'false');
  }

  // ---- The check ----------------------------------------------------------------

  // The active scene's text as the body shows it: its stored body sanitized
  // as for the body and parsed in an inert template, text nodes joined with
  // nothing in between, as the body's offsets count them. A stored style or
  // script, which the body never shows, would shift every mark.
  function getActiveScenePlainText() {
    if (!manuscriptData || activeItemId == null) return null;
    const item = findItemById(activeItemId);
    if (!item || item.type !== 'scene') return null;
    plainTextTemplate.innerHTML = sanitizeEditorHtml(item.content);
    const text = plainTextTemplate.content.textContent;
    plainTextTemplate.innerHTML = '';
    return text;
  }

  async function checkWritingWithHarper() {
    if (writingCheckInFlight || !window.harperGrammarReady) return;
    const text = getActiveScenePlainText();
    if (text === null || text.trim() === '') return;
    writingCheckRunId += 1;
    const runId = writingCheckRunId;
    const sceneId = activeItemId;
    const bookId = activeBookId;
    writingCheckInFlight = true;
    try {
      const checker = await window.harperGrammarReady;
      const lints = await checker.lint(text);
      if (runId !== writingCheckRunId || activeItemId !== sceneId || activeBookId !== bookId) return;
      highlightWritingIssues(normalizeHarperIssues(lints, text), text);
    } catch (error) {
      console.warn('Harper check failed.', error);
    } finally {
      writingCheckInFlight = false;
    }
  }

  function installWritingCheck() {
    const body = getEditor();
    if (body) body.addEventListener('beforeinput', () => captureWritingCheckEdit());
    document.querySelectorAll('[data-editor-command="writing-check"]').forEach((button) => {
      button.addEventListener('click', () => checkWritingWithHarper());
    });
  }

  installWritingCheck();

  Object.assign(window, {
    checkWritingWithHarper, getActiveScenePlainText, normalizeHarperIssues, highlightWritingIssues,
    codePointIndexToCodeUnitOffset, clearWritingHighlights, getWritingHighlightsAtSelection,
    captureWritingCheckEdit, getCleanEditorHtml, showWritingTooltip, moveWritingTooltip,
    hideWritingTooltip,
  });
})();
