import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compileManuscript } from '../../src/compile-manuscript.mjs';
import { exportText } from '../../src/text-export.mjs';
import { loadExportPage, loadDocumentFormats, scene } from './export-page.mjs';
import { fixtureManuscript, PAYLOAD_BODY } from './export-fixture.mjs';

const page = await loadExportPage();
const { convertMarkdown } = await loadDocumentFormats(page);

test('Markdown conversion: ATX headings, "-" bullets, links by address', () => {
  const cases = [
    ['headings and bullets', '<h2>Head</h2><ul><li>one</li><li>two</li></ul>', '## Head\n\n-   one\n-   two'],
    ['marks', '<p><b>b</b> <i>i</i></p>', '**b** _i_'],
    ['a javascript link becomes its text', '<p><a href=" javascript:alert(1)">run</a></p>', 'run'],
    ['a fragment link stays a link', '<p><a href="#top">up</a></p>', '[up](#top)'],
    ['web and mail links keep their address', '<p><a href="https://e.com/?a=1&amp;b=2">w</a> <a href="mailto:a@b.c">m</a></p>',
      '[w](https://e.com/?a=1&b=2) [m](mailto:a@b.c)'],
    ['images, scripts, frames and objects go', '<p>a<img src="x.png" alt="pic"></p><script>x()</script><iframe></iframe><object>o</object>', 'a'],
    ['Markdown characters in text are escaped', '<p>*not* _em_</p>', '\\*not\\* \\_em\\_'],
    ['empty and missing', '', ''],
    ['missing', undefined, ''],
  ];
  for (const [name, html, expected] of cases) assert.equal(convertMarkdown(html), expected, name);
});

test('the fixture book as Markdown: headings by depth, title escapes, planning fields as written', () => {
  const compiled = compileManuscript(fixtureManuscript({ long: false }), { includeSynopsis: true, includeNotes: true });
  const markdown = exportText(compiled, 'md', convertMarkdown);
  assert.match(markdown, /^# Part "One" & \\<Friends\\>\n\n## Marks\n\n\*\*bold\*\* _italic_ under \[link\]\(https:\/\/example\.com\/\?a=1&b=2\)\n\n## Heading\n\n-   item one\n-   item two\n\n> quoted\n\nline one {2}\nline two {2}\nline three\n\nA synopsis with \*stars\*\n\nPrivate note\nsecond line\n\n## Tamil\n/);
  assert.match(markdown, /\n## It's "quoted" & \\<odd\\>\n\nBraces \\?\{a\\?\} and back\\\\slash\n/);
  assert.ok(markdown.endsWith('\n') && !markdown.endsWith('\n\n'));
  const multi = exportText(compiled, 'multimarkdown', convertMarkdown);
  assert.ok(multi.startsWith('Title: Fixture "Book" & Co\n\n# Part'));
});

test('script payloads reach Markdown as text only', () => {
  const compiled = compileManuscript({ title: 'B', items: [scene('s-1', 'T', PAYLOAD_BODY)] });
  const markdown = exportText(compiled, 'md', convertMarkdown);
  assert.equal(markdown, '# T\n\nsafe text\n\nclick\n');
  assert.equal(page.window.__exportRan, undefined);
});
