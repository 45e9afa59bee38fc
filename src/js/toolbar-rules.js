// The formatting toolbar's decisions that need no page: pressed buttons and
// select choices from computed style values, the keys of the stored body
// style, and the wrapping of a body's loose content into blocks.
(() => {
  'use strict';

  const BODY_FORMATTING_KEYS = Object.freeze([
    'fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'textDecoration', 'lineHeight', 'textAlign',
  ]);
  const BODY_BLOCK_TAGS = Object.freeze(['DIV', 'P', 'UL', 'OL', 'BLOCKQUOTE']);
  const BOLD_WEIGHT = 600;
  const LINE_HEIGHT_TOLERANCE = 0.03;
  const ELEMENT_NODE = 1;
  const COMMENT_NODE = 8;

  // The family a font option stands for, for the title and the body alike.
  function toFontFamilyValue(font) {
    return `'${font}', sans-serif`;
  }

  function isBoldWeight(weight) {
    const text = String(weight ?? '').trim().toLowerCase();
    if (text === 'bold' || text === 'bolder') return true;
    const numeric = Number(text);
    return Number.isFinite(numeric) && numeric >= BOLD_WEIGHT;
  }

  // Pressed states of the six format buttons. `style` holds computed values:
  // fontWeight, fontStyle, textDecorationLine, textAlign. On the title each
  // alignment speaks for itself; on the body exactly one alignment shows.
  function decideFormatButtons(style, surface) {
    const align = String(style.textAlign ?? '').trim().toLowerCase();
    const pressed = {
      bold: isBoldWeight(style.fontWeight),
      italic: String(style.fontStyle ?? '').trim().toLowerCase() === 'italic',
      underline: String(style.textDecorationLine ?? '').toLowerCase().split(/\s+/).includes('underline'),
      alignCenter: align === 'center',
      alignJustify: align === 'justify',
    };
    pressed.alignLeft = surface === 'title'
      ? align === 'left' || align === 'start'
      : !pressed.alignCenter && !pressed.alignJustify;
    return pressed;
  }

  // The font option found in a computed family list, longest value first so
  // that "Roboto Slab" wins over "Roboto"; null when none occurs in it.
  function matchFontFamilyOption(computedFamily, optionValues) {
    const family = String(computedFamily ?? '').toLowerCase().replace(/["']/g, '');
    const byLength = [...optionValues].sort((a, b) => b.length - a.length);
    return byLength.find((value) => value && family.includes(value.toLowerCase())) ?? null;
  }

  function matchFontSizeOption(computedSize, optionValues) {
    const size = parseFloat(computedSize);
    if (!Number.isFinite(size)) return null;
    const value = `${Math.round(size)}px`;
    return optionValues.includes(value) ? value : null;
  }

  // The line-height option within the tolerance of the computed ratio; null
  // for "normal", a size of 0 or no option that close.
  function matchLineHeightOption(computedLineHeight, computedSize, optionValues) {
    const lineHeight = parseFloat(computedLineHeight);
    const size = parseFloat(computedSize);
    if (!Number.isFinite(lineHeight) || !Number.isFinite(size) || size === 0) return null;
    const ratio = lineHeight / size;
    return optionValues.find((value) => Math.abs(Number(value) - ratio) < LINE_HEIGHT_TOLERANCE) ?? null;
  }

  // Everything the toolbar shows for one surface: `options` lists the values
  // of the three selects; a null choice leaves that select as it is.
  function decideToolbarState(style, surface, options) {
    return {
      pressed: decideFormatButtons(style, surface),
      fontFamily: matchFontFamilyOption(style.fontFamily, options.fontFamilies),
      fontSize: matchFontSizeOption(style.fontSize, options.fontSizes),
      lineHeight: matchLineHeightOption(style.lineHeight, style.fontSize, options.lineHeights),
    };
  }

  // Only the named keys of a stored record: a record from a book file must
  // not set any other style on the page.
  function pickFormattingProperties(record, keys) {
    const picked = [];
    if (!record || typeof record !== 'object') return picked;
    for (const key of keys) {
      if (Object.hasOwn(record, key) && record[key] != null) picked.push([key, String(record[key])]);
    }
    return picked;
  }

  function isBodyBlock(node) {
    return node.nodeType === ELEMENT_NODE && BODY_BLOCK_TAGS.includes(node.tagName.toUpperCase());
  }

  // Wraps every run of consecutive non-block children of a body whose text
  // is not blank into a new DIV where the run began; comments end a run and
  // stay. Returns whether anything was wrapped.
  function wrapLooseBodyContent(body) {
    if (String(body.textContent ?? '').trim() === '') return false;
    const doc = body.ownerDocument;
    let wrapped = false;
    let run = null;
    for (let node = body.firstChild; node;) {
      const next = node.nextSibling;
      if (node.nodeType === COMMENT_NODE || isBodyBlock(node)) {
        run = null;
      } else {
        if (!run) {
          run = doc.createElement('div');
          body.insertBefore(run, node);
          wrapped = true;
        }
        run.appendChild(node);
      }
      node = next;
    }
    return wrapped;
  }

  Object.assign(window, {
    BODY_FORMATTING_KEYS,
    toFontFamilyValue,
    decideFormatButtons,
    matchFontFamilyOption,
    matchFontSizeOption,
    matchLineHeightOption,
    decideToolbarState,
    pickFormattingProperties,
    wrapLooseBodyContent,
  });
})();
