import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compileManuscript } from '../../src/compile-manuscript.mjs';
import { parseSemanticContent, plainText } from '../../src/semantic-content.mjs';
import { exportText } from '../../src/text-export.mjs';
import { exportStructured } from '../../src/structured-export.mjs';
import { loadExportPage, scene } from './export-page.mjs';
import { PAYLOAD_BODY } from './export-fixture.mjs';

const page = await loadExportPage();

test('script payloads in a body: codes raised, nothing active reaches any output', () => {
  const result = parseSemanticContent(PAYLOAD_BODY, page.document);
  assert.deepEqual(result.warnings, ['image-omitted', 'unsupported-content', 'unsafe-link-omitted']);
  assert.deepEqual(result.blocks.map((block) => block.runs.map((run) => run.text).join('')), ['safe text', 'click']);

  const compiled = compileManuscript({ title: 'B', items: [scene('s-1', 'T', PAYLOAD_BODY)] });
  const outputs = [
    ...['txt', 'md', 'multimarkdown'].map((format) => exportText(compiled, format, plainText)),
    ...['csv', 'opml', 'fdx'].map((format) => exportStructured(compiled, format, plainText)),
  ];
  for (const output of outputs) {
    assert.match(output, /safe text/);
    assert.doesNotMatch(output, /__exportRan|javascript|onerror|onload/i);
  }
  assert.equal(page.window.__exportRan, undefined);
});

test('the export sanitizer keeps the structure exports report on, and drops what the editor drops', () => {
  page.window.__html = '<h3 onclick="x()">h</h3><table><tr><td>c</td></tr></table><figure><img src="a.png" onerror="x()"><figcaption>f</figcaption></figure>'
    + '<pre><code>c</code></pre><hr><a href="#top">t</a><a href="data:text/html,x">d</a><object><p>o</p></object><form><input></form>';
  assert.equal(page.run('sanitizeExportHtml(window.__html).html'),
    '<h3>h</h3><table><tbody><tr><td>c</td></tr></tbody></table><figure><img><figcaption>f</figcaption></figure>'
    + '<pre><code>c</code></pre><hr><a href="#top">t</a><a>d</a>');
  assert.equal(page.run('sanitizeEditorHtml("<h3>h</h3><a href=\\"#top\\">t</a>")'), 'h<a>t</a>', 'the editor keeps its own set');
});
