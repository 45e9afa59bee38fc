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
];

function sanitize(page, html) {
  page.window.__html = html;
  return page.run('sanitizeEditorHtml(window.__html)');
}

test('attack payloads lose every active part', async () => {
  const page = await loadWorkspace();
  for (const payload of ATTACKS) {
    const clean = sanitize(page, payload);
    assert.doesNotMatch(clean, /<(script|img|svg|iframe|form|input|button|object|embed|math|style)\b/i, payload);
    assert.doesNotMatch(clean, /\son[a-z]+\s*=/i, payload);
    assert.doesNotMatch(clean, /javascript:|data:/i, payload);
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
