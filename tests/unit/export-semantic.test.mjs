import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseSemanticContent, plainText, richParagraphs } from '../../src/semantic-content.mjs';
import { loadExportPage } from './export-page.mjs';

const page = await loadExportPage();
const parse = (html) => parseSemanticContent(html, page.document);
const p = (...runs) => ({ type: 'paragraph', runs: runs.map((run) => (typeof run === 'string' ? { text: run } : run)) });
const block = (type, ...runs) => ({ ...p(...runs), type });

test('semantic blocks and runs', () => {
  const cases = [
    ['a quote holding a paragraph', '<blockquote><p>A</p></blockquote>', [p('A'), block('blockquote')]],
    ['a nested list', '<ul><li>One<ul><li>Two</li></ul></li></ul>', [p('One'), block('list-item', 'Two'), block('list-item')]],
    ['text between blocks is a block of its own', '<p>a</p>\n<h2>b</h2>', [p('a'), p('\n'), block('heading2', 'b')]],
    ['marks nest; line breaks keep them', '<p><b>x<i>y<u>z<br></u></i></b></p>', [p(
      { text: 'x', bold: true },
      { text: 'y', bold: true, italics: true },
      { text: 'z', bold: true, italics: true, underline: true },
      { text: '\n', bold: true, italics: true, underline: true },
    )]],
    ['an accepted link is trimmed, its case kept', '<p><a href="  HTTPS://Example.com/A?b=1&amp;c=2 ">go</a></p>',
      [p({ text: 'go', link: 'HTTPS://Example.com/A?b=1&c=2' })]],
    ['a mail link inside strong', '<strong><a href="mailto:a@b.c">m</a></strong>', [p({ text: 'm', bold: true, link: 'mailto:a@b.c' })]],
    ['every heading level, a div and em', '<h1>1</h1><h6>6</h6><div><em>d</em></div>',
      [block('heading1', '1'), block('heading6', '6'), p({ text: 'd', italics: true })]],
    ['a table flows into the block', '<p>x<table><tr><td>a</td><td>b</td></tr></table></p>', [p('x'), p('a', 'b'), p()]],
    ['a figure goes whole, caption too', '<figure><img src="a.png"><figcaption>cap</figcaption></figure><p>t</p>', [p('t')]],
    ['whitespace-only text is a run', '<p> </p>', [p(' ')]],
    ['empty input', '', []],
    ['missing input', undefined, []],
  ];
  for (const [name, html, blocks] of cases) {
    assert.deepEqual(parse(html).blocks, blocks, name);
  }
});

test('warnings: once each, in the order first met, with the content rules', () => {
  const cases = [
    ['a bold javascript link keeps its text, not the link', '<b><a href="javascript:alert(1)">t</a></b>',
      [p({ text: 't', bold: true })], ['unsafe-link-omitted']],
    ['two images in a paragraph give one warning', '<p>a<img src="x.png">b<img src="y.png"></p>', [p('a', 'b')], ['image-omitted']],
    ['first-seen order',
      '<p><a href="#top">up</a></p><table><tr><td>c</td></tr></table><img><script>x()</script><style>p{}</style>',
      [p('up'), p('c')], ['unsafe-link-omitted', 'table-structure-omitted', 'image-omitted', 'unsupported-content']],
    ['frames, objects and embeds go with their content', '<iframe src="https://a.b"></iframe><object><p>inner</p></object><embed src="x">',
      [], ['unsupported-content']],
    ['a link without href, an empty href', '<a>a</a><a href=" ">b</a>', [p('a', 'b')], []],
    ['nothing inside a figure counts', '<figure><table><tr><td>a</td></tr></table><a href="ftp://x">y</a></figure>', [], ['image-omitted']],
  ];
  for (const [name, html, blocks, warnings] of cases) {
    const result = parse(html);
    assert.deepEqual(result, { version: 1, blocks, warnings }, name);
  }
});

test('the parse needs a document; richParagraphs drops the warnings', () => {
  assert.throws(() => parseSemanticContent('<p>x</p>', null), { message: 'A DOM document is required' });
  assert.deepEqual(richParagraphs('<p>a<img></p>'), [p('a')]);
});

test('plain text', () => {
  const cases = [
    ['blank paragraphs collapse to one blank line', '<p>A</p><p></p><p></p><p>B</p>', 'A\n\nB'],
    ['a line break', '<div>a<br>b</div>', 'a\nb'],
    ['lists, headings and quotes end lines', '<h1>T</h1><ul><li>x</li><li>y</li></ul><blockquote>q</blockquote>', 'T\nx\ny\nq'],
    ['scripts and frames say nothing, cells run together', '<script>bad()</script><table><tr><td>a</td><td>b</td></tr></table><img>', 'ab'],
    ['trimmed at both ends', '  <p> text </p>\n\n', 'text'],
    ['empty', '', ''],
    ['missing', undefined, ''],
  ];
  for (const [name, html, expected] of cases) assert.equal(plainText(html, 'txt'), expected, name);
});
