import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './load-page.mjs';

const { window } = await loadPage();
const { chooseCorkboardSlotSide, findNearestCorkboardCard, computeSceneReorder } = window;

const scene = (id) => ({ id, type: 'scene', title: id });
const ids = (children) => children.map((child) => child.id);

test('scenes reorder among themselves', () => {
  const folder = [scene('A'), scene('B'), scene('C')];
  const cases = [
    ['A after C', 'A', 'C', true, ['B', 'C', 'A']],
    ['A before C', 'A', 'C', false, ['B', 'A', 'C']],
    ['A at the end', 'A', null, false, ['B', 'C', 'A']],
    ['C before A', 'C', 'A', false, ['C', 'A', 'B']],
    ['C after A', 'C', 'A', true, ['A', 'C', 'B']],
    ['A onto itself', 'A', 'A', false, null],
    ['A before B, its own place', 'A', 'B', false, null],
    ['C at the end, its own place', 'C', null, false, null],
    ['a dragged id not in the folder', 'X', 'B', false, null],
    ['a target id not in the folder', 'A', 'X', true, null],
  ];
  for (const [name, dragged, target, after, expected] of cases) {
    const result = computeSceneReorder(folder, dragged, target, after);
    assert.deepEqual(result && ids(result), expected, name);
  }
  assert.deepEqual(ids(folder), ['A', 'B', 'C'], 'the given list is left alone');
});

test('a subfolder between two documents keeps its index when they swap', () => {
  const children = [scene('A'), { id: 'f-sub', type: 'folder', children: [] }, scene('B')];
  assert.deepEqual(ids(computeSceneReorder(children, 'A', 'B', true)), ['B', 'f-sub', 'A']);
  assert.deepEqual(ids(computeSceneReorder(children, 'B', 'A', false)), ['B', 'f-sub', 'A']);
});

test('slot side from progress: the middle third keeps the last side of the same card', () => {
  const cases = [
    // progress, [same card after "after", same card after "before", new card]
    [0.2, [false, false, false]],
    [0.34, [false, false, false]],
    [0.5, [true, false, false]],
    [0.66, [true, true, true]],
    [0.7, [true, true, true]],
  ];
  for (const [progress, [sameAfter, sameBefore, fresh]] of cases) {
    assert.equal(chooseCorkboardSlotSide(progress, true, true), sameAfter, `${progress}, same card, was after`);
    assert.equal(chooseCorkboardSlotSide(progress, true, false), sameBefore, `${progress}, same card, was before`);
    assert.equal(chooseCorkboardSlotSide(progress, false, true), fresh, `${progress}, new card`);
  }
});

test('nearest card by geometry', () => {
  const rect = (left, top) => ({ left, top, right: left + 100, bottom: top + 50 });
  // Two cards in a row with a 20 px gap, a third below the first.
  const cards = [rect(0, 0), rect(120, 0), rect(0, 70)];
  const cases = [
    ['inside the second card', 130, 10, cards, 1],
    ['in the gap, nearer the second', 115, 10, cards, 1],
    ['in the gap, nearer the first', 104, 10, cards, 0],
    ['a tie goes to the earlier card', 110, 10, cards, 0],
    ['below everything', 50, 500, cards, 2],
    ['the dragged card never counts', 50, 10, [null, rect(120, 0), rect(0, 70)], 2],
    ['no other card', 50, 10, [null], -1],
  ];
  for (const [name, x, y, rects, expected] of cases) {
    assert.equal(findNearestCorkboardCard(rects, x, y), expected, name);
  }
});
