// The document writers in the real page: the built bundle is imported there,
// fixtures go to createDocumentFile, and the bytes come back as Base64 to be
// read by real readers (poppler, xmllint, unzip, epubcheck, soffice).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, removeDirs } from './harness.mjs';
import { fixtureManuscript, longBody, PAYLOAD_BODY, TAMIL, EMOJI, ODD_TITLE } from '../unit/export-fixture.mjs';

let app;
let work;

before(async () => {
  app = await launchApp();
  work = mkdtempSync(join(tmpdir(), 'quorvel-export-'));
});

after(async () => {
  await app?.quit();
  if (app) removeDirs(app.dirs);
  if (work) rmSync(work, { recursive: true, force: true });
});

/**
 * Compiles `manuscript` in the page and writes it as `format` there:
 * { bytes } or { error }. `format` may also be a text format (through the
 * page's text exporters) to check what every format makes of a body.
 */
async function makeFile(manuscript, format, settings = {}, options = {}) {
  const result = await app.driver.executeAsyncScript(`
    const [manuscript, format, settings, options, done] = arguments;
    const load = (path) => import(new URL(path, location.href).href);
    Promise.all([
      load('vendor/document-formats.bundle.mjs'), load('compile-manuscript.mjs'), load('semantic-content.mjs'),
      load('text-export.mjs'), load('structured-export.mjs'),
    ]).then(async ([formats, compile, semantic, text, structured]) => {
      const compiled = compile.compileManuscript(manuscript, options);
      let bytes;
      if (['txt', 'md', 'multimarkdown'].includes(format)) {
        bytes = new TextEncoder().encode(text.exportText(compiled, format, format === 'txt' ? semantic.plainText : formats.convertMarkdown));
      } else if (['csv', 'opml', 'fdx'].includes(format)) {
        bytes = new TextEncoder().encode(structured.exportStructured(compiled, format, semantic.plainText));
      } else {
        bytes = await formats.createDocumentFile(compiled, format, semantic.plainText, settings, semantic.richParagraphs);
      }
      let binary = '';
      for (let start = 0; start < bytes.length; start += 32768) binary += String.fromCharCode(...bytes.subarray(start, start + 32768));
      done({ base64: btoa(binary) });
    }).catch((error) => done({ error: error && error.message !== undefined ? error.message : String(error) }));`,
  manuscript, format, settings, options);
  return result.error !== undefined ? { error: result.error } : { bytes: Buffer.from(result.base64, 'base64') };
}

let fileCount = 0;
async function writeFile(manuscript, format, settings, options) {
  const result = await makeFile(manuscript, format, settings, options);
  assert.equal(result.error, undefined, `${format}: ${result.error}`);
  fileCount += 1;
  const path = join(work, `file${fileCount}.${format}`);
  writeFileSync(path, result.bytes);
  return path;
}

const run = (command, args, options = {}) => execFileSync(command, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...options });
const book = (items, title = 'Book') => ({ title, items });
const doc = (id, title, content, extra = {}) => ({ id, type: 'scene', title, content, ...extra });
const folder = (id, title, children) => ({ id, type: 'folder', title, content: '', children });

// Converts RTF and DOCX files to UTF-8 text with one soffice run.
function sofficeText(paths) {
  const out = mkdtempSync(join(work, 'soffice-'));
  run('soffice', [`-env:UserInstallation=file://${join(out, 'profile')}`, '--headless', '--convert-to', 'txt:Text (encoded):UTF8', '--outdir', out, ...paths],
    { stdio: ['ignore', 'ignore', 'pipe'], timeout: 120000 });
  return paths.map((path) => readFileSync(join(out, path.split('/').pop().replace(/\.[a-z]+$/, '.txt')), 'utf8').replace(/^\uFEFF/, ''));
}

function unzipTo(path) {
  const folderPath = mkdtempSync(join(work, 'unzip-'));
  run('unzip', ['-q', path, '-d', folderPath]);
  return folderPath;
}

function filesBelow(folderPath) {
  return readdirSync(folderPath, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

const small = book([folder('f-1', 'Top', [doc('s-1', 'Inner', '<p>Hello world</p>')])]);

// The same book written in the page (the document-formats bundle, bodies
// parsed by richParagraphs) and by the export dialog's path (bodies read in
// slices, the file written by the document worker): { page, worker }, each
// { bytes } or { error }.
async function writeBothWays(manuscript, format, settings = {}, options = {}) {
  const result = await app.driver.executeAsyncScript(`
    const [manuscript, format, settings, options, done] = arguments;
    const load = (path) => import(new URL(path, location.href).href);
    Promise.all([
      load('vendor/document-formats.bundle.mjs'), load('compile-manuscript.mjs'), load('semantic-content.mjs'), load('export-dialog.mjs'),
    ]).then(async ([formats, compile, semantic, dialog]) => {
      const compiled = compile.compileManuscript(manuscript, options);
      const answer = async (make) => {
        try {
          const bytes = await make();
          let binary = '';
          for (let start = 0; start < bytes.length; start += 32768) binary += String.fromCharCode(...bytes.subarray(start, start + 32768));
          return { base64: btoa(binary) };
        } catch (error) {
          return { error: error.message };
        }
      };
      const page = await answer(() => formats.createDocumentFile(compiled, format, semantic.plainText, settings, semantic.richParagraphs));
      let workerBase64 = null;
      const worker = await answer(async () => {
        const { blocks } = await dialog.readExportSections(compiled, format, '#ffffff');
        const file = await dialog.buildDocumentFile(compiled, format, settings, blocks);
        workerBase64 = file.base64;
        return file.bytes;
      });
      if (worker.base64 !== undefined && worker.base64 !== workerBase64) worker.error = 'the worker sent other Base64';
      done({ page, worker });
    }).catch((error) => done({ failed: String(error && error.message || error) }));`,
  manuscript, format, settings, options);
  assert.equal(result.failed, undefined);
  const read = (answer) => (answer.error !== undefined ? { error: answer.error } : { bytes: Buffer.from(answer.base64, 'base64') });
  return { page: read(result.page), worker: read(result.worker) };
}

// What two writes of one book may differ in: the time of writing and what
// is made from it, the PDF fonts' random subset tags, the DOCX links' random
// relation ids and the EPUB's random identifier. ZIP files are compared entry by entry (their entries carry the
// time too).
function comparable(format, bytes) {
  const clocks = (text) => text
    .replace(/\(D:\d{14}Z\)/g, '(D:TIME)')
    .replace(/\/[A-Z]{6}\+/g, '/TAG+')
    .replace(/\/ID \[<[0-9a-f]+> <[0-9a-f]+>\]/g, '/ID []')
    .replace(/\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?Z/g, 'TIME')
    .replace(/urn:uuid:[0-9a-f-]{36}/g, 'urn:uuid:ID')
    .replace(/"rId[A-Za-z0-9_-]{12,}"/g, '"rIdLINK"');
  if (format === 'pdf' || format === 'rtf') return clocks(bytes.toString('latin1'));
  const path = join(work, `compare-${fileCount += 1}.${format}`);
  writeFileSync(path, bytes);
  const folderPath = unzipTo(path);
  return Object.fromEntries(filesBelow(folderPath).map((file) => [file.slice(folderPath.length), clocks(readFileSync(file, 'latin1'))]));
}

// Files too large to print whole: the first difference with a little context.
function assertSame(actual, expected, what) {
  const entries = typeof expected === 'string' ? [['', actual, expected]]
    : [...new Set([...Object.keys(actual), ...Object.keys(expected)])].map((name) => [name, actual[name], expected[name]]);
  for (const [name, one, other] of entries) {
    if (one === other) continue;
    if (one === undefined || other === undefined) assert.fail(`${what}: ${name} is in only one of the files`);
    let at = 0;
    while (one[at] === other[at]) at += 1;
    assert.fail(`${what}${name}: differs at ${at}: ${JSON.stringify(one.slice(at - 40, at + 40))} against ${JSON.stringify(other.slice(at - 40, at + 40))}`);
  }
}

test('the document worker writes the bytes the page wrote, and the same refusals', async () => {
  // Every mark, block and planning field, Tamil beside Latin; nothing the PDF fonts refuse.
  const manuscript = fixtureManuscript({ long: false });
  const part = manuscript.items[0];
  part.children = part.children.filter((item) => item.id !== 's-4');
  part.children[1].content = `<p>${TAMIL} done</p>`;
  part.children.push(doc('s-6', 'Long', longBody(5000)));
  const options = { includeSynopsis: true, includeNotes: true };
  const cases = [
    ['pdf', { pageColor: '#336699', textColor: '#ffffff', marginLeft: 100 }],
    ['pdf', { paper: 'letter', orientation: 'landscape' }],
    ['rtf', { textColor: '#102030' }],
    ['docx', { orientation: 'landscape', textColor: '#3366CC' }],
    ['epub', {}],
  ];
  for (const [format, settings] of cases) {
    const { page, worker } = await writeBothWays(manuscript, format, settings, options);
    assert.equal(page.error, undefined, `${format}: ${page.error}`);
    assert.equal(worker.error, undefined, `${format}: ${worker.error}`);
    if (format === 'rtf') assert.ok(page.bytes.equals(worker.bytes), 'RTF byte for byte');
    if (format === 'pdf') assert.equal(worker.bytes.length, page.bytes.length, `${format} ${JSON.stringify(settings)}: length`);
    assertSame(comparable(format, worker.bytes), comparable(format, page.bytes), `${format} ${JSON.stringify(settings)}`);
  }
  const refusals = [
    [book([doc('s-1', 'T', `<p>smile ${EMOJI}</p>`)]), 'pdf', {}],
    [book([doc('s-1', 'Inner', '<p>Hello world</p>')]), 'docx', { marginLeft: '  ' }],
  ];
  for (const [refused, format, settings] of refusals) {
    const { page, worker } = await writeBothWays(refused, format, settings);
    assert.ok(page.error, `${format} is refused in the page`);
    assert.deepEqual(worker, page);
  }
});

test('page sizes by paper and orientation', async () => {
  const cases = [
    ['a4', 'portrait', '595.28 x 841.89', 11906, 16838],
    ['a4', 'landscape', '841.89 x 595.28', 16838, 11906],
    ['letter', 'portrait', '612 x 792', 12240, 15840],
    ['letter', 'landscape', '792 x 612', 15840, 12240],
  ];
  for (const [paper, orientation, points, width, height] of cases) {
    const settings = { paper, orientation };
    const name = `${paper} ${orientation}`;
    assert.match(run('pdfinfo', [await writeFile(small, 'pdf', settings)]), new RegExp(`Page size:\\s+${points} pts`), name);
    const rtf = readFileSync(await writeFile(small, 'rtf', settings), 'latin1');
    assert.ok(rtf.includes(`\\paperw${width}\\paperh${height}\\margl1440\\margr1440\\margt1440\\margb1440`), name);
    const documentXml = readFileSync(join(unzipTo(await writeFile(small, 'docx', settings)), 'word/document.xml'), 'utf8');
    assert.match(documentXml, new RegExp(`<w:pgSz w:w="${width}" w:h="${height}" w:orient="${orientation}"/>`), name);
  }
});

test('print layout refusals and colour fallbacks', async () => {
  const message = 'Margins must be non-negative and leave a printable area.';
  const refusals = [
    ['pdf', { marginTop: -1 }],
    ['docx', { marginLeft: '  ' }],
    ['rtf', { marginBottom: 'abc' }],
    ['pdf', { paper: 'letter', marginLeft: 300, marginRight: 312 }],
    ['epub', { marginTop: 500, marginBottom: 400 }],
    ['epub', { margin: '' }],
  ];
  for (const [format, settings] of refusals) {
    assert.deepEqual(await makeFile(small, format, settings), { error: message }, `${format} ${JSON.stringify(settings)}`);
  }
  assert.equal((await makeFile(small, 'pdf', { paper: 'letter', orientation: 'landscape', marginLeft: ' 300 ', marginRight: 312 })).error, undefined);
  assert.deepEqual(await makeFile(small, 'odt'), { error: 'Unsupported document format' });

  const fallback = { textColor: 'red', pageColor: '#FFF' };
  assert.ok(readFileSync(await writeFile(small, 'rtf', fallback), 'latin1').includes('{\\colortbl;\\red0\\green0\\blue0;}'));
  const docx = unzipTo(await writeFile(small, 'docx', { textColor: '#3366CC', pageColor: '#FFF' }));
  assert.match(readFileSync(join(docx, 'word/document.xml'), 'utf8'), /<w:background w:color="ffffff"\/>/);
  const margins = readFileSync(join(unzipTo(await writeFile(small, 'docx', { margin: 36, marginTop: 18 })), 'word/document.xml'), 'utf8');
  assert.match(margins, /<w:pgMar w:top="360" w:right="720" w:bottom="720" w:left="720"/, 'the single margin fills the missing sides');
});

test('RTF: escapes, run groups and the untitled section byte for byte; only ASCII', async () => {
  const path = await writeFile(book([doc('s-1', '', '<p>a{b}c é 😀</p><p><b>B</b>u</p>')]), 'rtf', { textColor: '#102030' });
  assert.equal(readFileSync(path, 'latin1'),
    '{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red16\\green32\\blue48;}'
    + '\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\\f0\\fs24\\cf1 '
    + '\\b \\b0\\par\n{a\\{b\\}c \\u233? \\u-10179?\\u-8704?}\\par\n{\\b B}{u}\\par\n}');

  const fixture = await writeFile(fixtureManuscript({ long: false }), 'rtf', {}, { includeSynopsis: true });
  assert.ok([...readFileSync(fixture)].every((byte) => byte < 128), 'every byte is ASCII');
});

test('soffice reads RTF and DOCX back: braces, backslash, scripts, emoji and line breaks', async () => {
  const manuscript = fixtureManuscript({ long: false });
  const files = [await writeFile(manuscript, 'rtf', {}, { includeSynopsis: true }), await writeFile(manuscript, 'docx', {}, { includeSynopsis: true })];
  sofficeText(files).forEach((text, index) => {
    for (const expected of ['Braces {a} and back\\slash', `${TAMIL} ${EMOJI} done`, 'line one\nline two\nline three', ODD_TITLE, 'A synopsis with *stars*']) {
      assert.ok(text.includes(expected), `soffice reads ${JSON.stringify(expected)} from ${files[index]}`);
    }
  });
});

test('PDF: text, fonts per script, font refusals, page colour, margins and long documents', async () => {
  const manuscript = book([
    doc('s-1', 'Opening', `<p>Latin and ${TAMIL} in one paragraph</p><p>tab\there<br>next line\r</p>`
      + '<p><a href="https://example.com/?a=1&amp;b=2">a link</a></p>'),
    doc('s-2', 'Long', longBody()),
  ]);
  const path = await writeFile(manuscript, 'pdf', { pageColor: '#336699', textColor: '#ffffff', marginLeft: 100 });
  const text = run('pdftotext', [path, '-']);
  for (const expected of ['Opening', 'Latin and', 'வணக்கம்', 'in one paragraph', 'next line', 'word0 word1']) {
    assert.ok(text.includes(expected), `pdftotext finds ${expected}`);
  }
  assert.ok(readFileSync(path, 'latin1').includes('/URI (https://example.com/?a=1&b=2)'), 'the link stays an annotation');
  const fonts = run('pdffonts', [path]);
  assert.match(fonts, /\+Roboto-Regular\s.*yes/);
  assert.match(fonts, /\+NotoSansTamil-Regular\s.*yes/);
  const pages = Number(run('pdfinfo', [path]).match(/Pages:\s+(\d+)/)[1]);
  assert.ok(pages >= 3, `the long document fills ${pages} pages`);
  assert.match(run('pdftotext', ['-f', String(pages), '-l', String(pages), path, '-']), /word19999/);

  const bbox = run('pdftotext', ['-bbox', '-f', '1', '-l', '1', path, '-']);
  const firstWord = bbox.match(/<word xMin="([\d.]+)"[^>]*>Opening<\/word>/);
  assert.ok(Math.abs(Number(firstWord[1]) - 100) <= 1, `the first word starts at ${firstWord[1]}`);

  const ppm = run('pdftoppm', ['-r', '10', '-f', String(pages), '-l', String(pages), path], { encoding: 'buffer' });
  const headerEnd = ppm.indexOf('255\n') + 4;
  assert.deepEqual([...ppm.subarray(headerEnd, headerEnd + 3)], [0x33, 0x66, 0x99], 'the corner has the page colour on the last page');

  const refusal = 'The bundled PDF fonts do not support some characters; use DOCX or EPUB for this text.';
  for (const content of ['<p>中</p>', `<p>smile ${EMOJI}</p>`]) {
    assert.deepEqual(await makeFile(book([doc('s-1', 'T', content)]), 'pdf'), { error: refusal }, content);
  }
  assert.deepEqual(await makeFile(book([doc('s-1', `Title ${EMOJI}`, '')]), 'pdf'), { error: refusal }, 'titles are checked too');
});

test('DOCX: well-formed parts, heading styles, run marks, colour, links and line breaks', async () => {
  const manuscript = fixtureManuscript({ long: false });
  const path = await writeFile(manuscript, 'docx', { textColor: '#336699' }, { includeNotes: true });
  const folderPath = unzipTo(path);
  const parts = filesBelow(folderPath).filter((file) => /\.(xml|rels)$/.test(file));
  assert.ok(parts.length > 5);
  for (const part of parts) run('xmllint', ['--noout', part]);
  const documentXml = readFileSync(join(folderPath, 'word/document.xml'), 'utf8');
  const paragraphs = [...documentXml.matchAll(/<w:p>(.*?)<\/w:p>/g)].map((match) => match[1]);
  const styleOf = (text) => {
    const paragraph = paragraphs.find((entry) => entry.includes(`>${text}<`));
    return paragraph?.match(/<w:pStyle w:val="([^"]+)"/)?.[1] ?? null;
  };
  assert.equal(styleOf('Part &quot;One&quot; &amp; &lt;Friends&gt;') ?? styleOf('Part "One" &amp; &lt;Friends&gt;'), 'Heading1');
  assert.equal(styleOf('Marks'), 'Heading2');
  assert.equal(styleOf('Heading'), 'Heading2');
  assert.equal(styleOf('item one'), null);
  const runOf = (text) => documentXml.match(new RegExp(`<w:r>(?:(?!<w:r>).)*?<w:t[^>]*>${text}</w:t></w:r>`, 's'))[0];
  assert.match(runOf('bold'), /<w:b\/>/);
  assert.match(runOf('italic'), /<w:i\/>/);
  assert.match(runOf('under'), /<w:u w:val="single"\/>/);
  assert.match(runOf('bold'), /<w:color w:val="336699"\/>/);
  assert.doesNotMatch(runOf('Marks'), /w:color/, 'titles keep the default colour');
  assert.doesNotMatch(runOf('Private note\nsecond line'), /w:color/, 'notes keep the default colour');
  assert.match(documentXml, /<w:t[^>]*>line one<\/w:t><\/w:r><w:r><w:rPr>(?:(?!<\/w:r>).)*<\/w:rPr><w:br\/><\/w:r>/);
  const rels = readFileSync(join(folderPath, 'word/_rels/document.xml.rels'), 'utf8');
  assert.match(rels, /Target="https:\/\/example\.com\/\?a=1&amp;b=2" TargetMode="External"/);
  assert.match(readFileSync(join(folderPath, 'docProps/core.xml'), 'utf8'), /<dc:title>Fixture &quot;Book&quot; &amp; Co<\/dc:title>|<dc:title>Fixture "Book" &amp; Co<\/dc:title>/);
  assert.ok(!documentXml.includes('\uFFFF') && documentXml.includes('\uFFFD'), 'U+FFFF became U+FFFD');

});

test('EPUB: entries in order, well-formed, valid, a new identifier each time', async () => {
  const manuscript = fixtureManuscript({ long: false });
  const path = await writeFile(manuscript, 'epub');
  const listing = run('unzip', ['-v', path]).split('\n').filter((line) => /^\s*\d+\s+(Stored|Defl)/.test(line))
    .map((line) => line.trim().split(/\s+/)).map((fields) => [fields[1], fields[fields.length - 1]]);
  assert.deepEqual(listing, [
    ['Stored', 'mimetype'], ['Defl:N', 'META-INF/container.xml'],
    ...[0, 1, 2, 3, 4, 5].map((index) => ['Defl:N', `OEBPS/section${index}.xhtml`]),
    ['Defl:N', 'OEBPS/nav.xhtml'], ['Defl:N', 'OEBPS/package.opf'],
  ]);
  const folderPath = unzipTo(path);
  for (const file of filesBelow(folderPath).filter((name) => /\.(xhtml|opf|xml)$/.test(name))) {
    run('xmllint', ['--noout', file]);
    assert.doesNotMatch(readFileSync(file, 'utf8'), /\n/, `${file} is one line`);
  }
  const untitled = readFileSync(join(folderPath, 'OEBPS/section5.xhtml'), 'utf8');
  assert.match(untitled, /<head><title>Fixture &quot;Book&quot; &amp; Co<\/title><\/head><body><h1><\/h1><\/body>/);
  assert.match(readFileSync(join(folderPath, 'OEBPS/nav.xhtml'), 'utf8'), /<li><a href="section5.xhtml">Untitled section<\/a><\/li>/);
  assert.match(readFileSync(join(folderPath, 'OEBPS/section1.xhtml'), 'utf8'),
    /<p><strong>bold<\/strong> <em>italic<\/em> <span style="text-decoration:underline">under<\/span> <a href="https:\/\/example.com\/\?a=1&amp;b=2">link<\/a><\/p><h2>Heading<\/h2>.*<p>line one<br\/>line two<br\/>line three<\/p>/);

  const check = run('java', ['-jar', '/usr/share/java/epubcheck.jar', path], { stdio: ['ignore', 'pipe', 'pipe'] });
  assert.match(check, /No errors or warnings detected/);

  const identifier = (file) => readFileSync(join(unzipTo(file), 'OEBPS/package.opf'), 'utf8')
    .match(/<dc:identifier id="book-id">urn:uuid:([0-9a-f-]{36})<\/dc:identifier>/)[1];
  const first = identifier(path);
  assert.match(first, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.notEqual(identifier(await writeFile(manuscript, 'epub')), first);
  assert.match(readFileSync(join(folderPath, 'OEBPS/package.opf'), 'utf8'), /<meta property="dcterms:modified">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ<\/meta>/);
});

test('script payloads run nothing in any format, and an export fetches nothing', async () => {
  const loaded = await app.driver.executeScript('return performance.getEntriesByType("resource").map((entry) => entry.name);');
  const manuscript = book([doc('s-1', 'T', PAYLOAD_BODY)]);
  for (const format of ['txt', 'md', 'multimarkdown', 'csv', 'opml', 'fdx', 'rtf', 'pdf', 'docx', 'epub']) {
    const path = await writeFile(manuscript, format);
    const bytes = readFileSync(path);
    if (!['pdf', 'docx', 'epub'].includes(format)) assert.doesNotMatch(bytes.toString('utf8'), /__exportRan|javascript|onerror/i, format);
    if (['docx', 'epub'].includes(format)) {
      for (const file of filesBelow(unzipTo(path))) assert.doesNotMatch(readFileSync(file, 'utf8'), /__exportRan|javascript|onerror/i, file);
    }
  }
  // Give an image error or a load event the chance to fire.
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await app.driver.executeScript('return window.__exportRan === undefined;'), true);
  const { origin, added } = await app.driver.executeScript(
    'const seen = new Set(arguments[0]); return { origin: location.origin, added: performance.getEntriesByType("resource").map((entry) => entry.name).filter((name) => !seen.has(name)) };',
    loaded);
  for (const name of added) assert.ok(name.startsWith(`${origin}/`), `only the program's own files load: ${name}`);
});
