// Starts the real program under WebKitWebDriver with throwaway directories and
// drives its one window `main`. Needs DISPLAY (tools/e2e.sh starts Xvfb and a
// private session bus) and the test build in build/test.
//
// Page errors: the test build writes the page's console to the program's
// output from the first page on, so every uncaught error, unhandled rejection
// and console.error is collected, even one raised before a test script runs.
// quit() fails when the page raised one that the test did not take with
// takePageErrors().
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, writeFileSync, chmodSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Builder } from 'selenium-webdriver';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BUILD_DIR = join(root, 'build', 'test');
export const PROGRAM = join(BUILD_DIR, 'quorvel');
const CLOSE_TOOL = join(BUILD_DIR, 'x11-close-window');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Console lines of uncaught errors and rejections ("CONSOLE JS ERROR") and of
// console.error ("CONSOLE ERROR"), each possibly preceded by "url:line:col: ".
// Network and other sources are not page errors.
const PAGE_ERROR_LINE = /^(?:(\S+:\d+:\d+): )?CONSOLE (?:JS )?ERROR (.*)$/;

/** The page errors in a program log, in order: "message (where)". */
export function parsePageErrors(log) {
  const errors = [];
  for (const line of log.split('\n')) {
    const match = PAGE_ERROR_LINE.exec(line);
    if (match) errors.push(match[1] ? `${match[2]} (${match[1]})` : match[2]);
  }
  return errors;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child, ms = 10000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not start');
}

/** Fresh HOME, XDG_CONFIG_HOME and XDG_DATA_HOME below one temporary folder. */
export function makeDirs() {
  const base = mkdtempSync(join(tmpdir(), 'quorvel-e2e-'));
  const dirs = { base, home: join(base, 'home'), configHome: join(base, 'config'), dataHome: join(base, 'data') };
  for (const dir of [dirs.home, dirs.configHome, dirs.dataHome]) mkdirSync(dir, { recursive: true });
  return dirs;
}

/** Screenshots of test runs, for a person to look at: build/screenshots/. */
export const SCREENSHOT_DIR = join(root, 'build', 'screenshots');

export const appConfigDir = (dirs) => join(dirs.configHome, 'com.quorvel.desktop');
export const appDataDir = (dirs) => join(dirs.dataHome, 'com.quorvel.desktop');
export const booksDir = (dirs) => join(appDataDir(dirs), '.quorvel-books');

/**
 * Starts the program. Options: dirs (reuse an earlier run's directories),
 * width and height (the window's size after start), env (extra environment
 * for the program, for example PATH with stand-in tools), waitForPage (wait
 * for studio.html; default true).
 */
export async function launchApp({ dirs = makeDirs(), width, height, env = {}, waitForPage = true } = {}) {
  const port = await freePort();
  const run = mkdtempSync(join(tmpdir(), 'quorvel-run-'));
  const exitFile = join(run, 'exit-status');
  const logFile = join(run, 'program.log');
  const pidFile = join(run, 'program.pid');
  // The driver starts this wrapper, which records the program's exit status.
  const wrapper = join(run, 'quorvel-under-test');
  writeFileSync(
    wrapper,
    `#!/bin/sh\n"${PROGRAM}" "$@" >>"${logFile}" 2>&1 &\necho $! >"${pidFile}"\nwait $!\necho $? >"${exitFile}.part"\nmv "${exitFile}.part" "${exitFile}"\n`,
  );
  chmodSync(wrapper, 0o755);

  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: {
      ...process.env,
      HOME: dirs.home,
      XDG_CONFIG_HOME: dirs.configHome,
      XDG_DATA_HOME: dirs.dataHome,
      XDG_CACHE_HOME: join(dirs.home, '.cache'),
      NO_AT_BRIDGE: '1',
      // The web process's GL shader cache would outlive the program in HOME.
      MESA_SHADER_CACHE_DISABLE: 'true',
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (chunk) => { driverLog += chunk; });
  // A test that fails half-way must not keep the test runner alive.
  driverProcess.unref();
  driverProcess.stderr.unref();
  await waitForPort(port, driverProcess);

  let driver;
  try {
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'quorvel',
        'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] },
      })
      .build();
    await driver.getSession();
  } catch (error) {
    driverProcess.kill('SIGKILL');
    throw new Error(`${error.message}\n${driverLog}`);
  }

  // Page errors a test has taken as expected.
  let takenPageErrors = 0;
  const app = {
    driver,
    dirs,
    driverProcess,
    exitFile,
    logFile,
    get driverLog() { return driverLog; },
    /** The program's own output so far (standard output and error). */
    programLog() { return existsSync(logFile) ? readFileSync(logFile, 'utf8') : ''; },
    /** Every page error raised so far, taken or not. */
    pageErrors() { return parsePageErrors(app.programLog()); },
    /**
     * Takes the page errors raised since the last call, for a test that
     * expects them: waits until one matches `expected` (a RegExp; none: no
     * wait) and returns them. Errors taken here do not fail quit().
     */
    async takePageErrors(expected, ms = 5000) {
      const deadline = Date.now() + ms;
      for (;;) {
        const fresh = app.pageErrors().slice(takenPageErrors);
        if (!expected || fresh.some((error) => expected.test(error)) || Date.now() > deadline) {
          takenPageErrors += fresh.length;
          return fresh;
        }
        await sleep(50);
      }
    },
    /** Runs nativeBridge.invoke in the page: { value } or { error }. */
    async invoke(name, args) {
      return driver.executeAsyncScript(
        `const [name, args, done] = arguments;
         window.nativeBridge.invoke(name, args === null ? undefined : args).then(
           (value) => done({ value: value === undefined ? null : value }),
           (error) => done({ error, errorType: typeof error }));`,
        name, args === undefined ? null : args);
    },
    /** A user's close request, as the title bar's close button sends it. */
    async requestClose(title = 'Quorvel') {
      await promisify(execFile)(CLOSE_TOOL, [title]);
    },
    /** Waits for the program to end and returns its exit status. */
    async waitForExit(ms = 15000) {
      const deadline = Date.now() + ms;
      while (Date.now() < deadline) {
        if (existsSync(exitFile)) return Number(readFileSync(exitFile, 'utf8').trim());
        await sleep(50);
      }
      throw new Error('the program did not exit');
    },
    hasExited() { return existsSync(exitFile); },
    /** Saves a PNG of the page; a bare name goes into SCREENSHOT_DIR. */
    async screenshot(name) {
      mkdirSync(SCREENSHOT_DIR, { recursive: true });
      const path = name.includes('/') ? name : join(SCREENSHOT_DIR, name);
      const data = await driver.takeScreenshot();
      writeFileSync(path, Buffer.from(data, 'base64'));
    },
    /** Ends the program; fails when the page raised an error no test took. */
    async quit() {
      try {
        if (!existsSync(exitFile)) await driver.quit();
      } catch {
        // the program may already be gone
      }
      driverProcess.kill('SIGTERM');
      await sleep(100);
      if (driverProcess.exitCode === null) driverProcess.kill('SIGKILL');
      // The program ends with its session; make sure of it.
      if (!existsSync(exitFile) && existsSync(pidFile)) {
        try { process.kill(Number(readFileSync(pidFile, 'utf8')), 'SIGKILL'); } catch { /* already gone */ }
      }
      const unexpected = app.pageErrors().slice(takenPageErrors);
      takenPageErrors += unexpected.length;
      rmSync(run, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      if (unexpected.length > 0) {
        const counts = new Map();
        for (const error of unexpected) counts.set(error, (counts.get(error) ?? 0) + 1);
        const lines = [...counts].map(([error, count]) => (count > 1 ? `${count} x ${error}` : error));
        throw new Error(`the page raised ${unexpected.length} error(s):\n  ${lines.join('\n  ')}`);
      }
    },
  };

  try {
    if (width && height) await driver.manage().window().setRect({ width, height });
    if (waitForPage) await waitForStudio(driver);
  } catch (error) {
    // The start's own failure is the one to report.
    await app.quit().catch(() => {});
    throw error;
  }
  return app;
}

/** Waits until the main page has loaded and run its scripts. */
export async function waitForStudio(driver, ms = 20000) {
  // The start page forwards at once; a script that meets that unload fails
  // and is simply asked again.
  await driver.wait(
    async () => driver.executeScript(
      'return location.pathname.endsWith("/studio.html") && document.readyState === "complete";').catch(() => false),
    ms, 'studio.html did not load');
}

/** Removes a run's directories; the web process may still be ending, so this is best effort. */
export function removeDirs(dirs) {
  try {
    rmSync(dirs.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch {
    // left for the system's temporary-file cleaning
  }
}
