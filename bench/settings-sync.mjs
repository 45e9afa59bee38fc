// Two costs a writer feels in the settings and Drive controls, each beside
// a floor measured the same way:
// 1. Opening the settings on the Macros tab with 200 macros: from the top
//    bar's settings button to the second animation frame. Floor: the same
//    200 rows drawn by a few lines of script in the same page.
// 2. The automatic sync of a book of about 1 MB whose previous copy is on
//    Drive: from runAutomaticGoogleDriveBookSync to the fake Google's answer
//    to the media update; once, the whole road from the save's resolve.
//    Floor: the bare upload of the same bytes (lookup, media update) by a
//    small libcurl program against the same fake.
//
// Run: bash bench/settings-sync.sh   (needs the test build)
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, removeDirs, makeDirs, appConfigDir, booksDir } from '../tests/e2e/harness.mjs';
import { buildSetting, createBook, evaluate, sealed, waitForLibrary } from '../tests/e2e/helpers.mjs';
import { startFakeGoogle } from '../tests/fake-google/server.mjs';

const RUNS = 15;
const MACROS = 200;
const root = join(dirname(fileURLToPath(import.meta.url)), '..');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => value.toFixed(1) + ' ms';

// ---- Opening the settings -------------------------------------------------

async function openingTimes(driver, count) {
  await evaluate(driver, `(() => {
    textMacros = Array.from({ length: ${count} }, (_, i) => ({
      abbreviation: 'macro' + String(i).padStart(3, '0'),
      text: 'Replacement text number ' + i + ', long enough to wrap like a real signature or address line.',
    }));
    openSettings();
    setSettingsCategory('macros');
    closeSettings();
    return true;
  })()`);
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    times.push(await driver.executeAsyncScript(`
      const done = arguments[0];
      const button = document.querySelector('#top-nav button[aria-label="Settings"]');
      const started = performance.now();
      button.click();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const elapsed = performance.now() - started;
        closeSettings();
        requestAnimationFrame(() => done(elapsed));
      }));`));
  }
  return times;
}

async function floorTimes(driver, count) {
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    times.push(await driver.executeAsyncScript(`
      const [count, done] = arguments;
      const host = document.createElement('div');
      host.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:200;background:white';
      document.body.appendChild(host);
      const started = performance.now();
      const list = document.createElement('ul');
      list.className = 'mt-2 space-y-2';
      for (let i = 0; i < count; i += 1) {
        const row = document.createElement('li');
        row.className = 'macro-settings-row flex items-start gap-3 rounded-lg border border-zinc-200 bg-white px-3 py-2.5 dark:border-zinc-700 dark:bg-zinc-900';
        const body = document.createElement('div');
        body.className = 'min-w-0 flex-1';
        const abbreviation = document.createElement('div');
        abbreviation.className = 'macro-settings-abbreviation font-mono text-sm font-semibold';
        abbreviation.textContent = '/macro' + String(i).padStart(3, '0');
        const text = document.createElement('div');
        text.className = 'macro-settings-text mt-0.5 whitespace-pre-wrap break-all text-sm text-zinc-600 dark:text-zinc-300';
        text.textContent = 'Replacement text number ' + i + ', long enough to wrap like a real signature or address line.';
        body.append(abbreviation, text);
        row.appendChild(body);
        for (const [icon, label] of [['pencil', 'Edit'], ['trash-2', 'Delete']]) {
          const button = document.createElement('button');
          button.type = 'button';
          button.className = 'icon-button';
          button.setAttribute('aria-label', label);
          const placeholder = document.createElement('i');
          placeholder.setAttribute('data-lucide', icon);
          placeholder.className = 'h-4 w-4';
          button.appendChild(placeholder);
          row.appendChild(button);
        }
        list.appendChild(row);
      }
      host.appendChild(list);
      lucide.createIcons({ root: list });
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const elapsed = performance.now() - started;
        host.remove();
        requestAnimationFrame(() => done(elapsed));
      }));`, count));
  }
  return times;
}

async function benchSettings() {
  const app = await launchApp({ width: 1280, height: 860 });
  try {
    const { driver } = app;
    await waitForLibrary(driver);
    await createBook(driver, 'Settings Bench');
    const empty = median(await openingTimes(driver, 0));
    const full = median(await openingTimes(driver, MACROS));
    const floor = median(await floorTimes(driver, MACROS));
    console.log(`Opening the settings on the Macros tab (median of ${RUNS}):`);
    console.log(`  no macros:          ${ms(empty)}`);
    console.log(`  ${MACROS} macros:         ${ms(full)}`);
    console.log(`  floor, ${MACROS} rows:    ${ms(floor)}`);
    console.log(`  ratio:              ${(full / floor).toFixed(2)} x (goal at most 1.5 x)`);
  } finally {
    await app.quit();
    removeDirs(app.dirs);
  }
}

// ---- Automatic sync of a 1 MB book ------------------------------------------

const epochNow = () => performance.timeOrigin + performance.now();

async function benchSync() {
  const fake = await startFakeGoogle({
    clientId: buildSetting('QUORVEL_GOOGLE_CLIENT_ID'),
    clientSecret: buildSetting('QUORVEL_GOOGLE_CLIENT_SECRET'),
  });
  // The time each reply leaves the fake.
  const push = fake.log.push.bind(fake.log);
  fake.log.push = (...entries) => {
    for (const entry of entries) {
      let status;
      Object.defineProperty(entry, 'status', {
        get: () => status,
        set: (value) => { status = value; entry.answeredAt = epochNow(); },
        enumerable: true,
        configurable: true,
      });
    }
    return push(...entries);
  };
  const dirs = makeDirs();
  const config = appConfigDir(dirs);
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'google-drive-token.json'), sealed(fake.control.issueTokens().refresh_token), { mode: 0o600 });
  writeFileSync(join(config, 'google-drive-email.json'), sealed('writer@example.com'), { mode: 0o600 });
  const app = await launchApp({ dirs, env: { QUORVEL_TEST_GOOGLE: fake.url }, width: 1280, height: 860 });
  const updates = (since) => fake.log.slice(since).filter((entry) => entry.operation === 'update' && entry.answeredAt);
  try {
    const { driver } = app;
    await waitForLibrary(driver);
    await createBook(driver, 'Sync Bench');
    // About 1 MB of text in one document.
    await evaluate(driver, `(() => {
      const paragraph = '<p>' + 'The quick brown fox jumps over the lazy dog again and again. '.repeat(16) + '</p>';
      const scene = { id: 's-bench', type: 'scene', title: 'Long', status: 'To Do', content: paragraph.repeat(800) };
      manuscriptData.items.unshift({ id: 'f-bench', type: 'folder', title: 'Bench', expanded: true, content: '', children: [scene] });
      return true;
    })()`);
    await driver.executeAsyncScript('const done = arguments[0]; setGoogleDriveAutoSync(true).then(() => saveStateToStorage()).then(() => syncGoogleDrive()).then(() => done());');
    const bookId = await evaluate(driver, 'activeBookId');
    const file = join(booksDir(dirs), bookId + '.qbk');
    const size = readFileSync(file).length;

    // Each run changes the book, saves it (Drive holds the previous copy)
    // and times the automatic sync from its call to the upload's answer.
    const edit = `(() => {
      const scene = manuscriptData.items[0].children[0];
      scene.content = scene.content.replace(/<p>/, '<p>x');
      return true;
    })()`;
    const syncs = [];
    for (let run = 0; run < RUNS; run += 1) {
      await evaluate(driver, edit);
      await driver.executeAsyncScript('const done = arguments[0]; saveStateToStorage().then(() => { queueAutomaticGoogleDriveBookSync(null); done(); });');
      const mark = fake.log.length;
      const started = await driver.executeAsyncScript(`
        const [bookId, done] = arguments;
        const started = performance.timeOrigin + performance.now();
        runAutomaticGoogleDriveBookSync(bookId).then(() => done(started));`, bookId);
      const [update] = updates(mark);
      if (!update) throw new Error('no upload');
      syncs.push(update.answeredAt - started);
    }

    // Once: the whole road, from the save's resolve through the 10 s wait.
    await evaluate(driver, edit);
    const mark = fake.log.length;
    const saved = await driver.executeAsyncScript(`
      const done = arguments[0];
      saveStateToStorage().then(() => done(performance.timeOrigin + performance.now()));`);
    await driver.wait(async () => updates(mark).length > 0, 30000, 'the automatic sync did not upload');
    const road = updates(mark)[0].answeredAt - saved;

    // The floor: lookup and media update of the same bytes by bare libcurl.
    const work = mkdtempSync(join(tmpdir(), 'quorvel-floor-'));
    try {
      const floorProgram = join(work, 'drive_upload_floor');
      execFileSync('cc', ['-O2', '-o', floorProgram, join(root, 'bench', 'drive_upload_floor.c'), '-lcurl']);
      const name = fake.control.files().find((entry) => entry.name.endsWith(bookId + '.qbk')).name;
      const query = `name = '${name.replace(/[\\']/g, (c) => '\\' + c)}' and 'appDataFolder' in parents and trashed = false`;
      const { access_token: token } = fake.control.issueTokens();
      // Not spawnSync: the fake answers from this process's event loop.
      const { stdout } = await promisify(execFile)(floorProgram, [fake.url, token, query, file, String(RUNS)]);
      const floor = median(stdout.trim().split('\n').map(Number));
      const sync = median(syncs);
      console.log(`Automatic sync of a ${(size / 1048576).toFixed(2)} MiB book file (median of ${RUNS}):`);
      console.log(`  runAutomaticGoogleDriveBookSync to the upload's answer: ${ms(sync)}`);
      console.log(`  floor, bare lookup and media update:                  ${ms(floor)}`);
      console.log(`  ratio:                                                ${(sync / floor).toFixed(2)} x (goal at most 3 x)`);
      console.log(`  once, from the save's resolve to the upload's answer: ${ms(road)} (10 s wait plus the sync)`);
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  } finally {
    await app.quit();
    removeDirs(dirs);
    await fake.close();
  }
}

await benchSettings();
await benchSync();
