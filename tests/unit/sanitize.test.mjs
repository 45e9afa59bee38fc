import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace, sampleManuscript } from './load-page.mjs';

const ATTACKS = [
  '<img src=x onerror="window.__ran = 1">',
  '<p>hi<img src="x" onerror=window.__ran=1></p>',
  '<svg onload="window.__ran = 1"><circle r="1"/></svg>',
  '<script>window.__ran = 1</script>',
  '<a href="javascript:window.__ran = 1">link</a>',
  '<a href=" JaVaScRiPt:window.__ran = 1">link</a>',
  '<a href="data:text/html,<script>1</script>">data</a>',
  '<iframe src="javascript:window.__ran = 1"></iframe>',
  '<iframe srcdoc="<script>parent.__ran = 1</script>"></iframe>',
  '<form action="https://evil.invalid"><input name=a><button formaction="javascript:1">go</button></form>',
  '<div onmouseover="window.__ran = 1" style="color:red">hover</div>',
  '<object data="x.swf"></object><embed src="x.swf">',
  '<math><mtext><table><mglyph><style><img src=x onerror=window.__ran=1>',
  '<p><span style="color:red" onclick="window.__ran = 1">styled</span></p>',
  '<noscript><p title="</noscript><img src=x onerror=window.__ran=1>"></noscript>',
  '<noscript><style></noscript><img src=x onerror=window.__ran=1>',
  '<svg><a href="javascript:window.__ran = 1"><text>x</text></a><animate onbegin="window.__ran = 1"/></svg>',
  '<svg><foreignObject><img src=x onerror=window.__ran=1></foreignObject><style><img src=x onerror=window.__ran=1></style></svg>',
  '<svg></p><style><a id="</style><img src=1 onerror=window.__ran=1>">',
  '<math><mi xlink:href="javascript:window.__ran = 1">m</mi><maction actiontype="statusline">s</maction></math>',
  '<math><mtext><table><mglyph><style><!--</style><img title="--&gt;&lt;img src=1 onerror=window.__ran=1&gt;">',
  '<form><math><mtext></form><form><mglyph><style></math><img src onerror=window.__ran=1>',
  '<template><img src=x onerror=window.__ran=1></template><style><img src=x onerror=window.__ran=1></style>',
  '<title><img src=x onerror=window.__ran=1></title><textarea><img src=x onerror=window.__ran=1></textarea>',
  '<table><thead><tr><th><img src=x onerror=window.__ran=1>head</th></tr></thead></table>',
];

// The elements and attributes of sanitized markup, parsed: text that reads
// like a tag is only text.
function parsedParts(page, html) {
  const template = page.document.createElement('template');
  template.innerHTML = html;
  const elements = [...template.content.querySelectorAll('*')];
  return { tags: elements.map((el) => el.localName), attributes: elements.flatMap((el) => [...el.attributes]) };
}

function sanitize(page, html) {
  page.window.__html = html;
  return page.run('sanitizeEditorHtml(window.__html)');
}

test('attack payloads lose every active part', async () => {
  const page = await loadWorkspace();
  for (const payload of ATTACKS) {
    const clean = sanitize(page, payload);
    assert.doesNotMatch(clean, /<(script|img|svg|iframe|form|input|button|object|embed|math|style|template|noscript|title|textarea)\b/i, payload);
    const { tags, attributes } = parsedParts(page, clean);
    assert.deepEqual(tags.filter((tag) => !['p', 'div', 'span', 'a', 'b', 'i'].includes(tag)), [], payload);
    assert.deepEqual(attributes.filter((attribute) => /^on/i.test(attribute.name)).map((attribute) => attribute.name), [], payload);
    assert.deepEqual(attributes.filter((attribute) => /javascript:|data:/i.test(attribute.value)).map((attribute) => attribute.value), [], payload);
  }
});

test('what the editor produces survives', async () => {
  const page = await loadWorkspace();
  const cases = [
    '<p>plain</p><div>block<br>line</div>',
    '<p><b>b</b><i>i</i><u>u</u><strong>s</strong><em>e</em></p>',
    '<div style="font-family: Lato, sans-serif; font-size: 18px; text-align: center; color: inherit;">styled</div>',
    '<p><span style="font-weight: bold;">span</span></p>',
    '<p><a href="https://example.com/a?b=1">web</a> <a href="http://example.com">old</a> <a href="mailto:me@example.com">mail</a></p>',
    '<ul><li>one</li></ul><ol><li>two</li></ol><blockquote>quote</blockquote>',
    'Plain text from a sample.\n\nSecond paragraph.',
  ];
  for (const html of cases) assert.equal(sanitize(page, html), html);
});

test('a dropped element keeps its words; code, styles and what a page never shows go with it', async () => {
  const page = await loadWorkspace();
  const cases = [
    ['a table with a header row', '<p>Start</p><table><thead><tr><th>Heading cell </th></tr></thead><tbody><tr><td>Body cell</td></tr></tbody></table>',
      '<p>Start</p>Heading cell Body cell'],
    ['a caption and column group', '<table><caption>Caption words</caption><colgroup><col span="2"></colgroup></table>', 'Caption words'],
    ['a title first', '<title>Chapter One</title><p>Text</p>', 'Chapter One<p>Text</p>'],
    ['a title later', '<p>Text</p><title>Late title</title>', '<p>Text</p>Late title'],
    ['a drawing', '<p>See <svg><text>drawn words </text><desc>no words</desc><a href="https://example.com"><text>linked words</text></a></svg></p>',
      '<p>See drawn words linked words</p>'],
    ['a formula', '<p><math><semantics><mrow><mi>x</mi><mo>=</mo><mn>2</mn></mrow><annotation encoding="application/x-tex">no</annotation>'
      + '<annotation-xml encoding="application/mathml-content+xml"><ci>no</ci></annotation-xml></semantics></math></p>', '<p>x=2</p>'],
    ['code and styles first', '<style>p { color: red }</style><script>run()</script><template><p>no</p></template><p>kept</p>', '<p>kept</p>'],
    ['unshown fallbacks', '<p>kept</p><noscript>no</noscript><iframe>no</iframe><video>no</video><audio>no</audio><noembed>no</noembed>', '<p>kept</p>'],
  ];
  for (const [name, stored, expected] of cases) assert.equal(sanitize(page, stored), expected, name);
});

test('a stored table shows its header words and keeps them after an edit', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  const scene = manuscript.items[0].children[0];
  scene.content = '<p>Start</p><table><thead><tr><th>Heading cell</th></tr></thead><tbody><tr><td>Body cell</td></tr></tbody></table>';
  page.run('selectItem("s-1")');
  const editor = page.document.getElementById('primary-editor');
  assert.equal(editor.textContent, 'StartHeading cellBody cell');
  editor.append('!');
  page.run('onEditorContentChange()');
  assert.equal(scene.content, '<p>Start</p>Heading cellBody cell!');
});

test('stored styles keep only what the editor writes', async () => {
  const page = await loadWorkspace();
  const cases = [
    ['<p style="background-image:url(http://127.0.0.1:9/x)">a</p>', '<p>a</p>'],
    ['<span style="position:fixed;inset:0;z-index:9999">b</span>', '<span>b</span>'],
    ['<span style="color: red; position: fixed; font-size: 20px">c</span>', '<span style="color: red; font-size: 20px">c</span>'],
    ['<span style="font-family: x, url(http://127.0.0.1:9/f)">d</span>', '<span>d</span>'],
    ['<span style="color: expression(alert(1)); font-weight: bold">e</span>', '<span style="font-weight: bold">e</span>'],
    ['<span style="font-family: -webkit-image-set(&quot;a&quot; 1x)">f</span>', '<span>f</span>'],
    ['<span style="font-family: @import x">g</span>', '<span>g</span>'],
    ['<span style="color: u\\72 l(x)">h</span>', '<span>h</span>'],
    ['<span style="color: re/**/d">i</span>', '<span>i</span>'],
    ['<div style="TEXT-ALIGN: center; line-height: 2; position: absolute">j</div>', '<div style="text-align: center; line-height: 2">j</div>'],
  ];
  for (const [stored, expected] of cases) assert.equal(sanitize(page, stored), expected, stored);
});

test('a stored body with attacks runs nothing when selected', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  manuscript.items[0].children[0].content = ATTACKS.join('');
  page.run('selectItem("s-1")');
  const editor = page.document.getElementById('primary-editor');
  assert.equal(editor.querySelector('img, svg, script, iframe, form, object, embed'), null);
  assert.equal([...editor.querySelectorAll('*')].some((el) => [...el.attributes].some((a) => /^on/i.test(a.name))), false);
  assert.equal(page.window.__ran, undefined);
  // The stored content is left as it was until the writer edits it.
  assert.equal(manuscript.items[0].children[0].content, ATTACKS.join(''));
});

test('without the sanitizer the body is shown as text', async () => {
  const page = await loadWorkspace();
  page.run('DOMPurify = undefined');
  assert.equal(sanitize(page, '<img src=x onerror=alert(1)>'), '&lt;img src=x onerror=alert(1)&gt;');
});
