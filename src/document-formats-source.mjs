// The document-formats module: Markdown conversion and the RTF, PDF, DOCX
// and EPUB writers with their libraries and embedded fonts. The page imports
// its built form (vendor/document-formats.bundle.mjs) on the first Markdown
// or document export.
import { Buffer } from 'buffer';
import {
  Document, ExternalHyperlink, HeadingLevel, Packer, PageOrientation, Paragraph, TextRun, UnderlineType,
} from 'docx';
import { create as openFont } from 'fontkit';
import JSZip from 'jszip';
import pdfMake from 'pdfmake';
import robotoFiles from 'pdfmake/build/vfs_fonts';
import TurndownService from 'turndown';
import { tamilBold, tamilRegular } from './export-fonts-source.mjs';
import { parseExportHtml } from './semantic-content.mjs';
import { escapeXml, xmlCharacters } from './structured-export.mjs';

const LINK_SCHEME = /^(?:https?:|mailto:)/i;
const MARKDOWN_LINK_SCHEME = /^(?:https?:|mailto:|#)/i;
const HEX_COLOR = /^#[0-9a-f]{6}$/i;
const MARGIN_MESSAGE = 'Margins must be non-negative and leave a printable area.';
const FONT_MESSAGE = 'The bundled PDF fonts do not support some characters; use DOCX or EPUB for this text.';
const PAPER_SIZES = Object.freeze({ letter: [612, 792], a4: [595.28, 841.89] });

// ---- Markdown ----

const turndown = new TurndownService({ headingStyle: 'atx', bulletListMarker: '-' });

/** HTML body to Markdown: active content, images and unsafe addresses removed first. */
export function convertMarkdown(html) {
  const { fragment } = parseExportHtml(html);
  for (const element of fragment.querySelectorAll('script, style, iframe, object, embed, img')) element.remove();
  for (const link of fragment.querySelectorAll('a[href]')) {
    if (!MARKDOWN_LINK_SCHEME.test(link.getAttribute('href').trim())) link.removeAttribute('href');
  }
  const holder = globalThis.document.createElement('template');
  holder.content.append(fragment);
  return turndown.turndown(holder.innerHTML);
}

// ---- Fonts (set up once) ----

pdfMake.addVirtualFileSystem({
  ...robotoFiles,
  'NotoTamil-Regular.woff': tamilRegular,
  'NotoTamil-Bold.woff': tamilBold,
});
pdfMake.addFonts({
  Roboto: {
    normal: 'Roboto-Regular.ttf',
    bold: 'Roboto-Medium.ttf',
    italics: 'Roboto-Italic.ttf',
    bolditalics: 'Roboto-MediumItalic.ttf',
  },
  NotoTamil: {
    normal: 'NotoTamil-Regular.woff',
    bold: 'NotoTamil-Bold.woff',
    italics: 'NotoTamil-Regular.woff',
    bolditalics: 'NotoTamil-Bold.woff',
  },
});
// The documents name nothing by address; links are annotations only.
pdfMake.setUrlAccessPolicy(() => false);

const robotoFace = openFont(Buffer.from(robotoFiles['Roboto-Regular.ttf'], 'base64'));
const tamilFace = openFont(Buffer.from(tamilRegular, 'base64'));
const IGNORED_FOR_FONTS = new Set([0x0a, 0x0d, 0x09]);
// Per code point: 1 Roboto has it, 2 the Tamil face has it (bit flags).
const coverage = new Map();
function coverageOf(codePoint) {
  let flags = coverage.get(codePoint);
  if (flags === undefined) {
    flags = IGNORED_FOR_FONTS.has(codePoint)
      ? 3
      : (robotoFace.hasGlyphForCodePoint(codePoint) ? 1 : 0) | (tamilFace.hasGlyphForCodePoint(codePoint) ? 2 : 0);
    coverage.set(codePoint, flags);
  }
  return flags;
}
function fontFor(text) {
  let flags = 3;
  for (const character of text) flags &= coverageOf(character.codePointAt(0));
  if (flags & 1) return 'Roboto';
  if (flags & 2) return 'NotoTamil';
  return null;
}
const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

// Splits runs where the font changes, per grapheme cluster; empty runs go.
function withFonts(runs) {
  const result = [];
  for (const run of runs) {
    if (!run.text) continue;
    // Most text is all Roboto: no need to look at clusters then.
    if (fontFor(run.text) === 'Roboto') {
      result.push({ ...run, font: 'Roboto' });
      continue;
    }
    let current = null;
    for (const { segment } of segmenter.segment(run.text)) {
      const font = fontFor(segment);
      if (!font) throw new Error(FONT_MESSAGE);
      if (current && current.font === font) current.text += segment;
      else result.push(current = { ...run, text: segment, font });
    }
  }
  return result;
}

// ---- Common preparation ----

function flattenSections(sections, depth = 0, list = []) {
  for (const section of sections ?? []) {
    if (!section.structural) list.push({ section, depth });
    flattenSections(section.children, depth + 1, list);
  }
  return list;
}

function readMargin(settings, side) {
  let value = settings[side];
  if (value === undefined || value === null) value = settings.margin ?? 72;
  if (typeof value === 'string' && value.trim() === '') return Number.NaN;
  return Number(value);
}

function pageLayout(settings) {
  let [width, height] = settings.paper === 'letter' ? PAPER_SIZES.letter : PAPER_SIZES.a4;
  const landscape = settings.orientation === 'landscape';
  if (landscape) [width, height] = [height, width];
  const margins = {};
  for (const side of ['Top', 'Right', 'Bottom', 'Left']) {
    const value = readMargin(settings, `margin${side}`);
    if (!Number.isFinite(value) || value < 0) throw new Error(MARGIN_MESSAGE);
    margins[side.toLowerCase()] = value;
  }
  if (margins.left + margins.right >= width || margins.top + margins.bottom >= height) throw new Error(MARGIN_MESSAGE);
  const color = (value, fallback) => (typeof value === 'string' && HEX_COLOR.test(value) ? value : fallback);
  return {
    width,
    height,
    landscape,
    margins,
    textColor: color(settings.textColor, '#000000'),
    pageColor: color(settings.pageColor, '#ffffff'),
  };
}

function contentBlocks(section, convertPlain, convertRich) {
  if (typeof convertRich === 'function') {
    return (convertRich(section.content) ?? []).map((block) => (Array.isArray(block) ? { type: 'paragraph', runs: block } : block));
  }
  return String(convertPlain(section.content) ?? '').split('\n').map((line) => ({ type: 'paragraph', runs: [{ text: line }] }));
}

const isHeading = (block) => /^heading[1-6]$/.test(block.type);
const twips = (points) => Math.round(points * 20);
const planning = (section) => [section.synopsis, section.notes].filter((value) => typeof value === 'string' && value !== '');

// ---- RTF ----

function escapeRtf(value) {
  let result = '';
  for (const character of String(value ?? '')) {
    if (character === '\\' || character === '{' || character === '}') result += `\\${character}`;
    else if (character === '\n') result += '\\line ';
    else {
      for (let index = 0; index < character.length; index += 1) {
        const unit = character.charCodeAt(index);
        result += unit >= 32 && unit <= 126 ? character[index] : `\\u${unit > 32767 ? unit - 65536 : unit}?`;
      }
    }
  }
  return result;
}

function writeRtf(entries, layout) {
  const body = [];
  for (const { section, blocks } of entries) {
    body.push(`\\b ${escapeRtf(section.title)}\\b0\\par\n`);
    for (const block of blocks) {
      let line = '';
      for (const run of block.runs) {
        const words = `${run.bold ? '\\b' : ''}${run.italics ? '\\i' : ''}${run.underline ? '\\ul' : ''}`;
        line += `{${words}${words ? ' ' : ''}${escapeRtf(run.text)}}`;
      }
      body.push(`${line}\\par\n`);
    }
    for (const text of planning(section)) body.push(`${escapeRtf(text)}\\par\n`);
  }
  const [red, green, blue] = [1, 3, 5].map((start) => parseInt(layout.textColor.slice(start, start + 2), 16));
  const { margins } = layout;
  const header = '{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0 Times New Roman;}}'
    + `{\\colortbl;\\red${red}\\green${green}\\blue${blue};}`
    + `\\paperw${twips(layout.width)}\\paperh${twips(layout.height)}`
    + `\\margl${twips(margins.left)}\\margr${twips(margins.right)}\\margt${twips(margins.top)}\\margb${twips(margins.bottom)}`
    + '\\f0\\fs24\\cf1 ';
  return new TextEncoder().encode(`${header}${body.join('')}}`);
}

// ---- PDF ----

async function writePdf(entries, layout) {
  const content = [];
  for (const { section, blocks } of entries) {
    if (section.title) {
      content.push({ text: withFonts([{ text: section.title }]), bold: true, fontSize: 16, margin: [0, 12, 0, 6] });
    }
    for (const block of blocks) {
      const runs = block.runs.map((run) => {
        const item = { text: run.text };
        if (run.bold) item.bold = true;
        if (run.italics) item.italics = true;
        if (run.underline) item.decoration = 'underline';
        if (run.link !== undefined) item.link = run.link;
        return item;
      });
      const item = { text: withFonts(runs), fontSize: isHeading(block) ? 14 : 12, margin: [0, 0, 0, 10] };
      if (isHeading(block)) item.bold = true;
      content.push(item);
    }
    for (const text of planning(section)) content.push({ text: withFonts([{ text }]), margin: [0, 0, 0, 10] });
  }
  const { margins, pageColor } = layout;
  const definition = {
    pageSize: { width: layout.width, height: layout.height },
    pageMargins: [margins.left, margins.top, margins.right, margins.bottom],
    defaultStyle: { font: 'Roboto', color: layout.textColor },
    background: (page, size) => ({ canvas: [{ type: 'rect', x: 0, y: 0, w: size.width, h: size.height, color: pageColor }] }),
    content,
  };
  return new Uint8Array(await pdfMake.createPdf(definition).getBuffer());
}

// ---- DOCX ----

function docxRuns(runs, color) {
  const children = [];
  for (const run of runs) {
    const style = { bold: run.bold, italics: run.italics, color };
    if (run.underline) style.underline = { type: UnderlineType.SINGLE };
    const pieces = [];
    xmlCharacters(run.text).split('\n').forEach((text, index) => {
      if (index > 0) pieces.push(new TextRun({ ...style, break: 1 }));
      if (text) pieces.push(new TextRun({ ...style, text }));
    });
    if (run.link !== undefined && LINK_SCHEME.test(run.link)) {
      if (pieces.length) children.push(new ExternalHyperlink({ link: xmlCharacters(run.link), children: pieces }));
    } else {
      children.push(...pieces);
    }
  }
  return children;
}

async function writeDocx(compiled, entries, layout) {
  const color = layout.textColor.slice(1);
  const paragraphs = [];
  for (const { section, depth, blocks } of entries) {
    if (section.title) {
      paragraphs.push(new Paragraph({ text: xmlCharacters(section.title), heading: depth === 0 ? HeadingLevel.HEADING_1 : HeadingLevel.HEADING_2 }));
    }
    for (const block of blocks) {
      const options = { children: docxRuns(block.runs, color) };
      if (isHeading(block)) options.heading = HeadingLevel.HEADING_2;
      paragraphs.push(new Paragraph(options));
    }
    for (const text of planning(section)) paragraphs.push(new Paragraph({ text: xmlCharacters(text) }));
  }
  const [portraitWidth, portraitHeight] = layout.landscape ? [layout.height, layout.width] : [layout.width, layout.height];
  const { margins } = layout;
  const document = new Document({
    title: xmlCharacters(compiled.title),
    background: { color: layout.pageColor.slice(1) },
    sections: [{
      properties: {
        page: {
          size: {
            width: twips(portraitWidth),
            height: twips(portraitHeight),
            orientation: layout.landscape ? PageOrientation.LANDSCAPE : PageOrientation.PORTRAIT,
          },
          margin: { top: twips(margins.top), right: twips(margins.right), bottom: twips(margins.bottom), left: twips(margins.left) },
        },
      },
      children: paragraphs,
    }],
  });
  return new Uint8Array(await Packer.toArrayBuffer(document));
}

// ---- EPUB ----

const XML_START = '<?xml version="1.0" encoding="UTF-8"?>';
const XHTML = 'http://www.w3.org/1999/xhtml';

function randomUuid() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function epubRun(run) {
  let html = escapeXml(run.text).replace(/\n/g, '<br/>');
  if (run.bold) html = `<strong>${html}</strong>`;
  if (run.italics) html = `<em>${html}</em>`;
  if (run.underline) html = `<span style="text-decoration:underline">${html}</span>`;
  if (run.link !== undefined && LINK_SCHEME.test(run.link)) html = `<a href="${escapeXml(run.link)}">${html}</a>`;
  return html;
}

function epubSection(compiled, section, blocks) {
  const parts = [`<h1>${escapeXml(section.title)}</h1>`];
  for (const block of blocks) {
    const tag = isHeading(block) ? 'h2' : 'p';
    parts.push(`<${tag}>${block.runs.map(epubRun).join('')}</${tag}>`);
  }
  for (const text of planning(section)) parts.push(`<p>${escapeXml(text)}</p>`);
  return `${XML_START}<html xmlns="${XHTML}"><head><title>${escapeXml(section.title || compiled.title)}</title></head><body>${parts.join('')}</body></html>`;
}

async function writeEpub(compiled, entries) {
  const zip = new JSZip();
  const stored = { compression: 'STORE', createFolders: false };
  const deflated = { compression: 'DEFLATE', createFolders: false };
  zip.file('mimetype', 'application/epub+zip', stored);
  zip.file('META-INF/container.xml', `${XML_START}<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">`
    + '<rootfiles><rootfile full-path="OEBPS/package.opf" media-type="application/oebps-package+xml"/></rootfiles></container>', deflated);
  const names = entries.map((_, index) => `section${index}.xhtml`);
  entries.forEach(({ section, blocks }, index) => zip.file(`OEBPS/${names[index]}`, epubSection(compiled, section, blocks), deflated));
  const toc = entries.map(({ section }, index) => `<li><a href="${names[index]}">${escapeXml(section.title || 'Untitled section')}</a></li>`).join('');
  zip.file('OEBPS/nav.xhtml', `${XML_START}<html xmlns="${XHTML}" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Contents</title></head>`
    + `<body><nav epub:type="toc" id="toc"><h1>Contents</h1><ol>${toc}</ol></nav></body></html>`, deflated);
  const modified = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  const manifest = names.map((name, index) => `<item id="s${index}" href="${name}" media-type="application/xhtml+xml"/>`).join('');
  const spine = names.map((_, index) => `<itemref idref="s${index}"/>`).join('');
  zip.file('OEBPS/package.opf', `${XML_START}<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="book-id">`
    + '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
    + `<dc:identifier id="book-id">urn:uuid:${randomUuid()}</dc:identifier><dc:title>${escapeXml(compiled.title)}</dc:title>`
    + `<dc:language>und</dc:language><meta property="dcterms:modified">${modified}</meta></metadata>`
    + `<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>${manifest}</manifest>`
    + `<spine>${spine}</spine></package>`, deflated);
  return zip.generateAsync({ type: 'uint8array' });
}

// ---- Entry point ----

/**
 * Writes `compiled` as "rtf", "pdf", "docx" or "epub" and resolves to the
 * file's bytes. `convertPlain(html)` serves when no `convertRich(html)`
 * (blocks of runs) is given; `settings` is the print layout.
 */
export async function createDocumentFile(compiled, format, convertPlain, settings = {}, convertRich = undefined) {
  const flat = flattenSections(compiled.sections);
  const layout = pageLayout(settings ?? {});
  if (!['rtf', 'pdf', 'docx', 'epub'].includes(format)) throw new Error('Unsupported document format');
  const entries = flat.map(({ section, depth }) => ({ section, depth, blocks: contentBlocks(section, convertPlain, convertRich) }));
  switch (format) {
    case 'rtf': return writeRtf(entries, layout);
    case 'pdf': return writePdf(entries, layout);
    case 'docx': return writeDocx(compiled, entries, layout);
    default: return writeEpub(compiled, entries);
  }
}
