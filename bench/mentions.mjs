// Mention suggestions in the real program with 1,000 characters and 1,000
// locations: the time of updateCharacterMention for each typed query (after
// "@" and "#", 0 to 3 letters), against the same filtering, ordering and
// drawing written as one minimal loop in the same page.
// Goal: the 95th percentile at most 1.5 x the minimal loop's.
//
// Run: bash bench/mentions.sh   (needs the test build)
import { launchApp, removeDirs } from '../tests/e2e/harness.mjs';
import { closeApp, createBook } from '../tests/e2e/helpers.mjs';

const NAMES = 1000;
const INPUTS = 400;

const app = await launchApp({ width: 1280, height: 800 });
try {
  const { driver } = app;
  await createBook(driver, 'Mention Bench');
  const result = await driver.executeScript(`
    const [names, inputs] = arguments;
    const syllables = ['an', 'bel', 'cor', 'dra', 'en', 'fa', 'gil', 'ha', 'is', 'jo', 'ka', 'lee', 'mor', 'na', 'or', 'pe', 'qui', 'ra', 'sel', 'tor'];
    let seed = 11;
    const next = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; };
    const name = () => {
      let text = '';
      for (let part = 0; part < 2 + (next() % 3); part += 1) text += syllables[next() % syllables.length];
      return text[0].toUpperCase() + text.slice(1) + ' ' + syllables[next() % syllables.length].toUpperCase();
    };
    const section = (key) => manuscriptData.items.find((item) => item.rootSection === key);
    for (const key of ['character', 'location']) {
      section(key).children = Array.from({ length: names }, (_, index) => ({
        id: key + index, type: 'reference', referenceType: key, title: name(), content: '',
      }));
    }
    manuscriptData.items.unshift({ id: 'f', type: 'folder', title: 'F', expanded: true, content: '', children: [
      { id: 's', type: 'scene', title: 'S', status: 'To Do', content: '<p>Text</p>' },
    ] });
    renderBinderTree();
    selectItem('s');

    const body = document.getElementById('primary-editor');
    const overlay = document.getElementById('character-mention-overlay');
    const textNode = body.firstChild.firstChild;
    body.focus();
    const queries = [];
    for (let index = 0; index < inputs; index += 1) {
      const trigger = index % 2 ? '#' : '@';
      const letters = index % 4;
      let query = '';
      for (let letter = 0; letter < letters; letter += 1) query += 'abcdeghiklnorst'[next() % 15];
      queries.push(trigger + query);
    }
    const setText = (query) => {
      textNode.data = 'Text ' + query;
      const range = document.createRange();
      range.setStart(textNode, textNode.data.length);
      range.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    };

    // The minimal loop: the same filter, order and drawing, nothing else.
    const collator = new Intl.Collator();
    function minimal(query) {
      const type = query[0] === '@' ? 'character' : 'location';
      const needle = query.slice(1).toLocaleLowerCase();
      const found = [];
      for (const item of section(type).children) {
        if (item.title.toLocaleLowerCase().includes(needle)) found.push(item);
      }
      found.sort((a, b) => collator.compare(a.title, b.title));
      const fragment = document.createDocumentFragment();
      for (let index = 0; index < found.length; index += 1) {
        const option = document.createElement('button');
        option.className = 'character-mention-option';
        option.textContent = found[index].title;
        fragment.appendChild(option);
      }
      overlay.replaceChildren(fragment);
      overlay.classList.add('is-open');
      return found.length;
    }

    const timed = [];
    const baseline = [];
    let shown = 0;
    for (const pass of [0, 1]) {
      for (const query of queries) {
        setText(query);
        let begun = performance.now();
        updateCharacterMention(body);
        const took = performance.now() - begun;
        shown += characterMentionState ? characterMentionState.candidates.length : 0;
        closeCharacterMention();
        setText(query);
        begun = performance.now();
        minimal(query);
        const plain = performance.now() - begun;
        overlay.replaceChildren();
        overlay.classList.remove('is-open');
        if (pass === 1) { timed.push(took); baseline.push(plain); }
      }
    }
    return { timed, baseline, shown: shown / 2 / queries.length };
  `, NAMES, INPUTS);

  const percentile = (values, fraction) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];
  };
  const p95 = percentile(result.timed, 0.95);
  const base95 = percentile(result.baseline, 0.95);
  console.log(`${NAMES} characters and ${NAMES} locations; ${result.timed.length} typed queries after "@" and "#" (0 to 3 letters), ${result.shown.toFixed(0)} suggestions on average`);
  console.log(`updateCharacterMention: median ${percentile(result.timed, 0.5).toFixed(2)} ms, p95 ${p95.toFixed(2)} ms`);
  console.log(`minimal loop:           median ${percentile(result.baseline, 0.5).toFixed(2)} ms, p95 ${base95.toFixed(2)} ms`);
  const ratio = p95 / base95;
  console.log(`ratio ${ratio.toFixed(2)} x (goal at most 1.5 x): ${ratio <= 1.5 ? 'met' : 'NOT met'}`);
} finally {
  await closeApp(app, removeDirs);
}
