import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { parse as parseCsv } from 'csv-parse/sync';
import { JSDOM } from 'jsdom';
import { compileManuscript } from '../../src/compile-manuscript.mjs';
import { plainText } from '../../src/semantic-content.mjs';
import { exportText } from '../../src/text-export.mjs';
import { escapeXml, exportStructured } from '../../src/structured-export.mjs';
import { loadExportPage, folder, scene } from './export-page.mjs';
import { fixtureManuscript, CONTROL_TITLE, ODD_TITLE, TAMIL, EMOJI } from './export-fixture.mjs';

await loadExportPage();
const compile = (items, options) => compileManuscript({ title: 'Book', items }, options);
const echo = (html) => html;

test('text formats: titles, headings, parts and the final line feed', () => {
  const deep = [folder('f-1', 'a', [folder('f-2', 'b', [folder('f-3', 'c', [folder('f-4', 'd', [folder('f-5', 'e', [folder('f-6', 'f', [scene('s-1', 'Seven', 'x')])])])])])])];
  const cases = [
    ['empty titles and bodies give one line feed', compile([scene('s-1', ''), folder('f-1', '')]), 'md', '\n'],
    ['txt: title, body, synopsis, notes', compile([scene('s-1', 'T', 'B', { synopsis: 'S*', notes: 'N' })], { includeSynopsis: true, includeNotes: true }), 'txt', 'T\n\nB\n\nS*\n\nN\n'],
    ['md: heading escapes but keeps "#"; synopsis unescaped',
      compile([scene('s-1', 'a_b*c #1 \\`{}[]<>', 'body', { synopsis: 'a *star*' })], { includeSynopsis: true }), 'md',
      '# a\\_b\\*c #1 \\\\\\`\\{\\}\\[\\]\\<\\>\n\nbody\n\na *star*\n'],
    ['multimarkdown: title line on one line, then the headings',
      compileManuscript({ title: 'Two\r\nLines', items: [scene('s-1', 'Line\nbreak', '')] }), 'multimarkdown', 'Title: Two Lines\n\n# Line break\n'],
    ['depth is capped at six', compile(deep, { includeIds: ['s-1'] }), 'md', '###### Seven\n\nx\n'],
    ['a structural folder deepens its documents', compile([folder('f-1', 'F', [scene('s-1', 'Doc', '')])], { includeIds: ['s-1'] }), 'md', '## Doc\n'],
  ];
  for (const [name, compiled, format, expected] of cases) assert.equal(exportText(compiled, format, echo), expected, name);

  const formats = [];
  exportText(compile([scene('s-1', 'T', 'body')]), 'md', (html, format) => { formats.push([html, format]); return ''; });
  assert.deepEqual(formats, [['body', 'md']], 'the converter gets the body and the format');
});

test('exporter refusals', () => {
  const compiled = compile([scene('s-1', 'T')]);
  assert.throws(() => exportText(compiled, 'csv', echo), { message: 'Unsupported text format' });
  assert.throws(() => exportText(compiled, 'md'), { message: 'A content converter is required' });
  assert.throws(() => exportStructured(compiled, 'csv', null), { message: 'A text converter is required' });
  assert.throws(() => exportStructured(compiled, 'json', echo), { message: 'Unsupported structured format: json' });
});

test('CSV: nine quoted columns, CR LF, structural rows', () => {
  const compiled = compile([folder('f-1', 'F', [scene('s-1', 'Say "hi"', 'one\ntwo')])], { includeIds: ['s-1'], includeSynopsis: true });
  assert.equal(exportStructured(compiled, 'csv', echo), [
    '"id","parent_id","depth","type","title","text","front_matter","synopsis","notes"',
    '"f-1","","0","folder","","","false","",""',
    '"s-1","f-1","1","scene","Say ""hi""","one\ntwo","false","",""',
  ].join('\r\n') + '\r\n');
});

test('OPML and FDX: one line, the escaping, structural outlines, action paragraphs', () => {
  const compiled = compile([folder('f-1', 'F', [scene('s-1', "It's\u0001", 'a\n\n\nb')])], { includeIds: ['s-1'] });
  assert.equal(exportStructured(compiled, 'opml', echo),
    '<?xml version="1.0" encoding="UTF-8"?><opml version="2.0"><head><title>Book</title></head><body>'
    + '<outline text="" _note="" quorvel_id="f-1"><outline text="It&apos;s\uFFFD" _note="a\n\n\nb" quorvel_id="s-1"></outline></outline></body></opml>');
  assert.equal(exportStructured(compiled, 'fdx', echo),
    '<?xml version="1.0" encoding="UTF-8"?><FinalDraft DocumentType="Script" Template="No" Version="1"><Content>'
    + '<Paragraph Type="Action"><Text>It&apos;s\uFFFD</Text></Paragraph>'
    + '<Paragraph Type="Action"><Text>a</Text></Paragraph><Paragraph Type="Action"><Text>b</Text></Paragraph></Content></FinalDraft>');
});

test('XML escaping replaces what XML forbids and keeps tab, line ends and pairs', () => {
  assert.equal(escapeXml('&<>"\'\t\n\r'), '&amp;&lt;&gt;&quot;&apos;\t\n\r');
  assert.equal(escapeXml('\u0000\u0008\u000B\u000C\u001F\uFFFE\uFFFF'), '\uFFFD'.repeat(7));
  assert.equal(escapeXml(`a\uD800b\uDC00c${EMOJI}\uD83D`), `a\uFFFDb\uFFFDc${EMOJI}\uFFFD`);
});

// The fixture book through real readers.
const fixture = compileManuscript(fixtureManuscript(), {});
const sections = [];
(function flatten(list) { for (const section of list) { sections.push(section); flatten(section.children); } }(fixture.sections));
const xmlClean = (text) => text.replace(/[\u0001\uFFFF]/g, '\uFFFD');

const xmllint = (xml) => execFileSync('xmllint', ['--noout', '-'], { input: xml, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });

test('fixture CSV reads back exactly through csv-parse', () => {
  const records = parseCsv(exportStructured(fixture, 'csv', plainText), { columns: true, record_delimiter: '\r\n' });
  assert.equal(records.length, sections.length);
  records.forEach((record, index) => {
    const section = sections[index];
    assert.equal(record.id, section.id);
    assert.equal(record.title, section.title);
    assert.equal(record.text, plainText(section.content));
  });
  assert.equal(records[1].text, 'bold italic under link\nHeading\nitem one\nitem two\nquoted\nline one\nline two\nline three');
  assert.equal(records[3].title, ODD_TITLE);
  assert.equal(records[4].title, CONTROL_TITLE, 'CSV keeps every character');
  assert.equal(records[2].text, `${TAMIL} ${EMOJI} done`);
});

test('fixture OPML and FDX pass xmllint and read back', () => {
  const opml = exportStructured(fixture, 'opml', plainText);
  const fdx = exportStructured(fixture, 'fdx', plainText);
  assert.doesNotMatch(opml, /\n</);
  for (const xml of [opml, fdx]) xmllint(xml);

  const parseXml = (xml) => new new JSDOM('').window.DOMParser().parseFromString(xml, 'text/xml');
  const opmlDocument = parseXml(opml);
  assert.equal(opmlDocument.querySelector('head > title').textContent, 'Fixture "Book" & Co');
  const outlines = [...opmlDocument.querySelectorAll('outline')];
  assert.deepEqual(outlines.map((outline) => outline.getAttribute('text')), sections.map((section) => xmlClean(section.title)));
  // Attribute value normalisation turns raw line feeds into blanks.
  assert.deepEqual(outlines.map((outline) => outline.getAttribute('_note')),
    sections.map((section) => xmlClean(plainText(section.content)).replace(/[\n\t\r]/g, ' ')));
  assert.equal(outlines[4].parentNode.getAttribute('quorvel_id'), 'f-1');

  const texts = [...parseXml(fdx).querySelectorAll('Paragraph > Text')].map((element) => element.textContent);
  const expected = [];
  for (const section of sections) {
    if (section.title) expected.push(xmlClean(section.title));
    expected.push(...xmlClean(plainText(section.content)).split(/\n+/).filter(Boolean));
  }
  assert.deepEqual(texts, expected);
});

test('a raw U+FFFF would make the file unreadable; the escaped one is not', () => {
  assert.throws(() => xmllint('<?xml version="1.0" encoding="UTF-8"?><a>\uFFFF</a>'));
  xmllint(`<?xml version="1.0" encoding="UTF-8"?><a b="${escapeXml('\uFFFF\uD800')}">${escapeXml('\uFFFE')}</a>`);
});
