import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './load-page.mjs';

const { window } = await loadPage();
const rules = window;

const FONT_FAMILIES = ['system-ui', 'Arial', 'Georgia', 'Times New Roman', 'Courier New', 'Google Sans Flex',
  'Google Sans', 'Lato', 'Roboto Slab', 'Roboto', 'Merriweather'];
const FONT_SIZES = ['12px', '14px', '16px', '18px', '20px', '24px', '28px', '32px'];
const LINE_HEIGHTS = ['1.25', '1.5', '1.625', '2'];
const OPTIONS = { fontFamilies: FONT_FAMILIES, fontSizes: FONT_SIZES, lineHeights: LINE_HEIGHTS };

test('format buttons follow the computed weight, style and decoration', () => {
  const cases = [
    [{ fontWeight: '500' }, { bold: false }],
    [{ fontWeight: '600' }, { bold: true }],
    [{ fontWeight: '700' }, { bold: true }],
    [{ fontStyle: 'italic' }, { italic: true }],
    [{ fontStyle: 'normal' }, { italic: false }],
    [{ textDecorationLine: 'underline' }, { underline: true }],
    [{ textDecorationLine: 'underline line-through' }, { underline: true }],
    [{ textDecorationLine: 'line-through' }, { underline: false }],
    [{ textDecorationLine: 'none' }, { underline: false }],
  ];
  for (const [style, expected] of cases) {
    for (const surface of ['body', 'title']) {
      const pressed = rules.decideFormatButtons(style, surface);
      for (const [key, value] of Object.entries(expected)) {
        assert.equal(pressed[key], value, `${JSON.stringify(style)} on the ${surface}: ${key}`);
      }
    }
  }
});

test('alignment: exactly one button on the body, each for itself on the title', () => {
  const cases = [
    // align, body [left, center, justify], title [left, center, justify]
    ['start', [true, false, false], [true, false, false]],
    ['left', [true, false, false], [true, false, false]],
    ['right', [true, false, false], [false, false, false]],
    ['center', [false, true, false], [false, true, false]],
    ['justify', [false, false, true], [false, false, true]],
  ];
  for (const [textAlign, body, title] of cases) {
    for (const [surface, expected] of [['body', body], ['title', title]]) {
      const pressed = rules.decideFormatButtons({ textAlign }, surface);
      assert.deepEqual([pressed.alignLeft, pressed.alignCenter, pressed.alignJustify], expected, `${textAlign} on the ${surface}`);
    }
  }
});

test('font family: the longest option found in the computed list, else none', () => {
  const cases = [
    ['"Roboto Slab", sans-serif', 'Roboto Slab'],
    ["'Google Sans Flex'", 'Google Sans Flex'],
    ["'Google Sans', sans-serif", 'Google Sans'],
    ['Roboto, sans-serif', 'Roboto'],
    ["'system-ui', sans-serif", 'system-ui'],
    ['"Comic Neue", cursive', null],
  ];
  for (const [family, expected] of cases) {
    assert.equal(rules.matchFontFamilyOption(family, FONT_FAMILIES), expected, family);
  }
});

test('size to the nearest pixel, line height by ratio within 0.03', () => {
  assert.equal(rules.matchFontSizeOption('17.6px', FONT_SIZES), '18px');
  assert.equal(rules.matchFontSizeOption('13px', FONT_SIZES), null);
  const cases = [
    ['36px', '18px', '2'],
    ['29.25px', '18px', '1.625'],
    ['27px', '18px', '1.5'],
    ['normal', '18px', null],
    ['20px', '0px', null],
    ['33px', '18px', null],
  ];
  for (const [lineHeight, size, expected] of cases) {
    assert.equal(rules.matchLineHeightOption(lineHeight, size, LINE_HEIGHTS), expected, `${lineHeight} at ${size}`);
  }
});

test('the whole state from one computed style', () => {
  const state = rules.decideToolbarState({
    fontWeight: '400', fontStyle: 'normal', textDecorationLine: 'none', textAlign: 'center',
    fontFamily: '"Lato", sans-serif', fontSize: '24px', lineHeight: '48px',
  }, 'body', OPTIONS);
  assert.deepEqual({ ...state.pressed }, {
    bold: false, italic: false, underline: false, alignLeft: false, alignCenter: true, alignJustify: false,
  });
  assert.equal(state.fontFamily, 'Lato');
  assert.equal(state.fontSize, '24px');
  assert.equal(state.lineHeight, '2');
  assert.equal(rules.toFontFamilyValue('Lato'), "'Lato', sans-serif");
});

test('a stored record gives only the named keys', () => {
  const record = {
    fontFamily: "'Lato', sans-serif", fontSize: '24px', backgroundImage: 'url(https://example.invalid/x.png)',
    position: 'fixed', textAlign: 'center',
  };
  const pick = (value, keys) => JSON.parse(JSON.stringify(rules.pickFormattingProperties(value, keys)));
  assert.deepEqual(pick(record, rules.BODY_FORMATTING_KEYS),
    [['fontFamily', "'Lato', sans-serif"], ['fontSize', '24px'], ['textAlign', 'center']]);
  assert.deepEqual(pick(null, rules.BODY_FORMATTING_KEYS), []);
  assert.equal(rules.BODY_FORMATTING_KEYS.length, 7);
});

test('loose body content is wrapped into blocks', () => {
  const { document } = window;
  const cases = [
    ['a bare line then a paragraph', 'first line<p>second</p>', '<div>first line</div><p>second</p>', true],
    ['text, a break, a bold run, a comment and a division',
      'one<br><b>two</b><!--note--><div>three</div>', '<div>one<br><b>two</b></div><!--note--><div>three</div>', true],
    ['runs on both sides of a block', '<i>a</i><ul><li>b</li></ul>c', '<div><i>a</i></div><ul><li>b</li></ul><div>c</div>', true],
    ['blocks only', '<p>a</p><blockquote>b</blockquote><ol><li>c</li></ol>', '<p>a</p><blockquote>b</blockquote><ol><li>c</li></ol>', false],
    ['a blank body', ' <br>', ' <br>', false],
    ['an empty body', '', '', false],
  ];
  for (const [name, html, expected, changed] of cases) {
    const body = document.createElement('div');
    body.innerHTML = html;
    assert.equal(rules.wrapLooseBodyContent(body), changed, name);
    assert.equal(body.innerHTML, expected, name);
  }
});
