// The corkboard drag's decisions that need no page: the side of the slot
// from the pointer's progress across a card, the card nearest the pointer
// from rectangles, and a folder's children after one scene moves.
(() => {
  'use strict';

  const SLOT_AFTER_FROM = 0.66;
  const SLOT_BEFORE_UP_TO = 0.34;

  // True for "after". In the middle third a card that was already under the
  // pointer keeps its side, so small shifts do not flip the slot; a card
  // just entered there gets "before".
  function chooseCorkboardSlotSide(progress, isSameCard, lastInsertAfter) {
    if (progress >= SLOT_AFTER_FROM) return true;
    if (progress <= SLOT_BEFORE_UP_TO) return false;
    return isSameCard ? Boolean(lastInsertAfter) : false;
  }

  function squaredDistanceToRect(x, y, rect) {
    const dx = x < rect.left ? rect.left - x : x > rect.right ? x - rect.right : 0;
    const dy = y < rect.top ? rect.top - y : y > rect.bottom ? y - rect.bottom : 0;
    return dx * dx + dy * dy;
  }

  // Index of the rectangle nearest to the point (0 inside one); the earlier
  // one on a tie; -1 for none. Rectangles given as null do not count.
  function findNearestCorkboardCard(rects, x, y) {
    let best = -1;
    let bestDistance = Infinity;
    rects.forEach((rect, index) => {
      if (!rect) return;
      const distance = squaredDistanceToRect(x, y, rect);
      if (distance < bestDistance) {
        best = index;
        bestDistance = distance;
      }
    });
    return best;
  }

  // The folder's children with one scene moved among the scenes, or null
  // when a scene is missing or it would stay where it is. Positions that
  // held scenes take the scenes in their new order; other children keep
  // their places.
  function computeSceneReorder(children, draggedSceneId, targetSceneId = null, insertAfter = false) {
    const scenes = children.filter((child) => child && child.type === 'scene');
    const fromIndex = scenes.findIndex((scene) => scene.id === draggedSceneId);
    const targetIndex = targetSceneId == null
      ? scenes.length
      : scenes.findIndex((scene) => scene.id === targetSceneId);
    if (fromIndex === -1 || targetIndex === -1 || fromIndex === targetIndex) return null;
    const [dragged] = scenes.splice(fromIndex, 1);
    let insertIndex = fromIndex < targetIndex ? targetIndex - 1 : targetIndex;
    if (insertAfter) insertIndex += 1;
    if (insertIndex === fromIndex) return null;
    scenes.splice(insertIndex, 0, dragged);
    let next = 0;
    return children.map((child) => (child && child.type === 'scene' ? scenes[next++] : child));
  }

  Object.assign(window, { chooseCorkboardSlotSide, findNearestCorkboardCard, computeSceneReorder });
})();
