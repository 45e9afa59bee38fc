// Corkboard rebuild cost: renderCorkboard for a folder of 500 documents of
// 1,000 words each, from the call to the next painted frame, against
// building 500 plain divs with the same texts in the same grid.
//
// Run: bash bench/corkboard.sh   (needs the test build)
import { By } from 'selenium-webdriver';
import { launchApp, removeDirs } from '../tests/e2e/harness.mjs';
import { closeApp, createBook, evaluate } from '../tests/e2e/helpers.mjs';

const DOCUMENTS = 500;
const WORDS = 1000;
const RUNS = 12;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const app = await launchApp({ width: 1280, height: 900 });
try {
  const { driver } = app;
  await createBook(driver, 'Corkboard Bench');
  await driver.executeScript(`
    const [documents, words] = arguments;
    const body = (seed) => '<p>' + Array.from({ length: words }, (_, i) => 'word' + ((seed + i) % 997)).join(' ') + '</p>';
    const folder = { id: 'f-bench', type: 'folder', title: 'Bench', expanded: false, content: '', children: [] };
    for (let index = 0; index < documents; index += 1) {
      folder.children.push({ id: 's-bench-' + index, type: 'scene', title: 'Document ' + index, status: 'First Draft',
        synopsis: 'What happens in document ' + index + ', in a sentence or two.', content: body(index) });
    }
    manuscriptData.items = manuscriptData.items.filter((item) => item.rootSection);
    manuscriptData.items.unshift(folder);
    renderBinderTree();
    selectItem('f-bench');
    switchMainView('corkboard');`, DOCUMENTS, WORDS);
  await driver.findElement(By.css('#corkboard-grid > .cork-card'));

  const times = await driver.executeAsyncScript(`
    const [runs, done] = arguments;
    const grid = document.getElementById('corkboard-grid');
    const folder = findItemById('f-bench');
    // The floor: plain divs with the texts a card shows, word counts known.
    const texts = folder.children.map((scene, index) => ({
      label: 'Document ' + (index + 1), title: scene.title, synopsis: scene.synopsis, status: scene.status,
      words: countEditorWords(stripEditorTags(scene.content)) + ' words',
    }));
    const cardClass = grid.firstElementChild.className;
    function buildPlain() {
      const fragment = document.createDocumentFragment();
      for (const text of texts) {
        const card = document.createElement('div');
        card.className = cardClass;
        for (const value of [text.label, text.title, text.synopsis, text.status + ' ' + text.words]) {
          const line = document.createElement('div');
          line.textContent = value;
          card.appendChild(line);
        }
        fragment.appendChild(card);
      }
      grid.replaceChildren(fragment);
    }
    // From the call until the frame after it has been painted.
    const untilPainted = (work) => new Promise((resolve) => {
      const start = performance.now();
      work();
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
    });
    (async () => {
      const card = [];
      const plain = [];
      await untilPainted(renderCorkboard);
      for (let run = 0; run < runs; run += 1) {
        plain.push(await untilPainted(buildPlain));
        card.push(await untilPainted(renderCorkboard));
      }
      done({ card, plain, cards: grid.children.length });
    })();`, RUNS);

  const card = median(times.card);
  const plain = median(times.plain);
  console.log(`corkboard of ${DOCUMENTS} documents of ${WORDS.toLocaleString('en')} words (${times.cards} cards), median of ${RUNS} runs:`);
  console.log(`  renderCorkboard: ${card.toFixed(1)} ms until painted`);
  console.log(`  plain divs (floor): ${plain.toFixed(1)} ms until painted`);
  console.log(`  ratio: ${(card / plain).toFixed(2)} x (goal: at most 3 x)`);
} finally {
  await closeApp(app, removeDirs);
}
