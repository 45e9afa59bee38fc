import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compileManuscript } from '../../src/compile-manuscript.mjs';
import { folder, scene, referenceRoot, sampleManuscript } from './export-page.mjs';

// The shape of a tree: id, or id with a trailing "*" when structural.
const shape = (sections) => sections.map((section) => {
  const name = section.structural ? `${section.id}*` : section.id;
  return section.children.length ? [name, shape(section.children)] : name;
});

const refusals = [
  ['no manuscript', null, {}, 'Invalid manuscript'],
  ['items not a list', { title: 'T', items: {} }, {}, 'Invalid manuscript'],
  ['only reference documents', {
    title: 'T',
    items: [referenceRoot('notes', [{ id: 'r-notes-1', type: 'reference', title: 'N', content: '<p>x</p>' }])],
  }, {}, 'Select at least one section'],
  ['nothing ticked', sampleManuscript(), { includeIds: [] }, 'Select at least one section'],
  ['duplicate ids, neither selected', {
    title: 'T',
    items: [folder('f-1', 'A', [scene('s-1', 'x')]), folder('f-2', 'B', [scene('s-1', 'y')]), scene('s-9', 'z')],
  }, { includeIds: ['s-9'] }, 'Sections must have unique IDs'],
  ['an empty id', { title: 'T', items: [scene('', 'x')] }, {}, 'Sections must have unique IDs'],
  ['a reference id included', sampleManuscript(), { includeIds: ['s-1', 'r-character-1'] }, 'Unknown section: r-character-1'],
  ['an order naming a cousin', sampleManuscript(), { orderByParent: { 'f-2': ['s-2', 's-1'] } }, 'Invalid section order'],
  ['an order naming an id twice', sampleManuscript(), { orderByParent: { '': ['f-3', 'f-3'] } }, 'Invalid section order'],
  ['an order that is not a list', sampleManuscript(), { orderByParent: { '': 'f-3' } }, 'Invalid section order'],
  // A deeper order list is checked before an unknown id; duplicates before both.
  ['checks in order: order before unknown id', sampleManuscript(),
    { includeIds: ['nope'], orderByParent: { 'f-2': ['x'] } }, 'Invalid section order'],
  ['checks in order: duplicate before order', { title: 'T', items: [scene('s-1', 'a'), scene('s-1', 'b')] },
    { orderByParent: { '': ['x'] } }, 'Sections must have unique IDs'],
];

test('compile refusals, each with its message', () => {
  for (const [name, manuscript, options, message] of refusals) {
    assert.throws(() => compileManuscript(manuscript, options), { message }, name);
  }
});

test('compile trees: selection, structural chain, order and planning fields', () => {
  const cases = [
    ['everything, manuscript order, references left out', {}, [['f-1', ['s-1', ['f-2', ['s-2', 's-3']]]], ['f-3', ['s-4']]]],
    ['one deep document: its ancestors become structural', { includeIds: ['s-3'] }, [['f-1*', [['f-2*', ['s-3']]]]]],
    ['a selected folder without selected children is a leaf', { includeIds: ['f-3'] }, ['f-3']],
    ['a partial order puts the listed first, the rest after',
      { orderByParent: { '': ['f-3'], 'f-1': ['f-2'] } }, [['f-3', ['s-4']], ['f-1', [['f-2', ['s-2', 's-3']], 's-1']]]],
    ['repeated include ids count once', { includeIds: ['s-4', 's-4'] }, [['f-3*', ['s-4']]]],
  ];
  for (const [name, options, expected] of cases) {
    assert.deepEqual(shape(compileManuscript(sampleManuscript(), options).sections), expected, name);
  }
});

test('sections carry copies of the fields; structural ones carry no text or planning fields', () => {
  const manuscript = sampleManuscript();
  const compiled = compileManuscript(manuscript, { includeIds: ['s-1', 's-4'], includeSynopsis: true, frontMatterIds: ['s-4'] });
  assert.equal(compiled.version, 1);
  assert.equal(compiled.title, 'The Book');
  const [partOne, partTwo] = compiled.sections;
  assert.deepEqual(partOne, {
    id: 'f-1', type: 'folder', title: '', content: '', structural: true, frontMatter: false,
    children: [{ id: 's-1', type: 'scene', title: 'Opening', content: '<p>First</p>', structural: false, frontMatter: false, children: [], synopsis: 'Syn 1' }],
  });
  assert.deepEqual(Object.keys(partOne.children[0]), ['id', 'type', 'title', 'content', 'structural', 'frontMatter', 'children', 'synopsis']);
  assert.equal(partTwo.children[0].synopsis, '', 'a selected document without a synopsis carries an empty one');
  assert.equal(partTwo.children[0].frontMatter, true);
  assert.equal('notes' in partTwo.children[0], false);

  manuscript.items[0].children[0].title = 'Changed';
  assert.equal(partOne.children[0].title, 'Opening', 'later edits do not reach the tree');

  const notes = compileManuscript(manuscript, { includeNotes: true }).sections[0];
  assert.equal(notes.notes, '', 'a selected folder without notes carries empty notes');
  assert.equal(notes.children[0].notes, 'Note 1');
});

test('titles: an empty or missing book title is "Untitled book"; missing item fields are empty', () => {
  for (const title of ['', undefined, null]) {
    assert.equal(compileManuscript({ title, items: [scene('s-1', 'x')] }).title, 'Untitled book');
  }
  const compiled = compileManuscript({ title: 7, items: [{ id: 5, type: 'scene' }, null, { id: 'q', type: 'note' }] });
  assert.equal(compiled.title, '7');
  assert.deepEqual(compiled.sections, [{ id: '5', type: 'scene', title: '', content: '', structural: false, frontMatter: false, children: [] }]);
});
