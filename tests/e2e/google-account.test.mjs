// The Google account through the real program against the fake Google: sign-in
// (with the browser stood in for), the credential files, the account e-mail
// and disconnecting. One program launch serves every check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { connect } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, removeDirs, makeDirs, appConfigDir, PROGRAM } from './harness.mjs';
import { startFakeGoogle, SCOPE } from '../fake-google/server.mjs';
import { buildSetting, fakeGoogleSecrets, sealed, which } from './helpers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const FIXED_PAGE = '<h1>Quorvel connected</h1><p>You can return to the app.</p>';

// Resolves whether a TCP connection to the port is refused.
const refused = (port) => new Promise((resolve) => {
  const socket = connect(port, '127.0.0.1');
  socket.once('connect', () => { socket.destroy(); resolve(false); });
  socket.once('error', (error) => resolve(error.code === 'ECONNREFUSED'));
});

test('the shipped program has no test endpoints', () => {
  assert.ok(readFileSync(PROGRAM).includes('QUORVEL_TEST_GOOGLE'));
  assert.ok(!readFileSync(join(root, 'build', 'release', 'quorvel')).includes('QUORVEL_TEST_GOOGLE'));
});

test('sign-in, the account e-mail and disconnecting', async (t) => {
  const dirs = makeDirs();
  t.after(() => removeDirs(dirs));
  const fake = await startFakeGoogle({
    clientId: buildSetting('QUORVEL_GOOGLE_CLIENT_ID'),
    clientSecret: buildSetting('QUORVEL_GOOGLE_CLIENT_SECRET'),
  });
  let fakeOpen = true;
  t.after(() => fakeOpen && fake.close());

  // A PATH of its own: the stand-in browser and only the tools the run needs,
  // so that removing the stand-in leaves no xdg-open at all.
  const bin = join(dirs.base, 'bin');
  mkdirSync(bin);
  for (const tool of ['WebKitWebDriver', 'node', 'mv']) symlinkSync(which(tool), join(bin, tool));
  const standIn = join(bin, 'xdg-open');
  copyFileSync(join(here, 'stand-ins', 'xdg-open'), standIn);
  const standInLog = join(dirs.base, 'xdg-open.log');
  // Only whole lines: a run may be halfway through appending its own.
  const runs = () => {
    const text = existsSync(standInLog) ? readFileSync(standInLog, 'utf8') : '';
    return text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter(Boolean).map((line) => JSON.parse(line));
  };

  const app = await launchApp({
    dirs,
    env: { PATH: bin, QUORVEL_TEST_GOOGLE: fake.url, STAND_IN_LOG: standInLog },
  });
  t.after(() => app.quit());
  const config = appConfigDir(dirs);
  const tokenFile = join(config, 'google-drive-token.json');
  const emailFile = join(config, 'google-drive-email.json');
  // The requests since the last mark (the whole log stays for the last check).
  let mark = 0;
  const clearLog = () => { mark = fake.log.length; };
  const recent = () => fake.log.slice(mark);
  const operations = () => recent().map((entry) => entry.operation);
  // The stand-in writes its line after the program has gone on.
  const waitForRuns = async (count) => {
    for (let tries = 0; runs().length < count && tries < 100; tries += 1) await new Promise((resolve) => setTimeout(resolve, 50));
    return runs();
  };
  const signIn = () => app.invoke('sign_in_google_drive', {});

  await t.test('not connected: no requests', async () => {
    assert.deepEqual(await app.invoke('google_drive_connected', {}), { value: false });
    assert.deepEqual(await app.invoke('google_drive_account_email', {}), { value: null });
    assert.deepEqual(await app.invoke('disconnect_google_drive', {}), { value: 'Google Drive disconnected.' });
    assert.deepEqual(operations(), []);
  });

  await t.test('refusals before the token is stored leave nothing behind', async () => {
    fake.control.configure({ authorization: 'deny' });
    assert.deepEqual(await signIn(), { error: 'Google sign-in was cancelled or denied', errorType: 'string' });
    fake.control.configure({ authorization: 'wrong-state' });
    assert.deepEqual(await signIn(), { error: 'Google sign-in validation failed', errorType: 'string' });
    fake.control.configure({ authorization: 'grant', codeExchangeRefreshToken: false });
    assert.deepEqual(await signIn(), { error: 'Google did not return a refresh token', errorType: 'string' });
    assert.deepEqual(operations(), ['authorize', 'authorize', 'authorize', 'token']);
    // The browser saw the fixed page each time.
    assert.deepEqual((await waitForRuns(3)).map((run) => [run.pageStatus, run.callbackStatus, run.callbackBody]),
      Array(3).fill([302, 200, FIXED_PAGE]));
    assert.equal(existsSync(tokenFile), false);
    assert.equal(existsSync(emailFile), false);
    assert.deepEqual(await app.invoke('google_drive_connected', {}), { value: false });
  });

  await t.test('sign-in stores both files sealed and private', async () => {
    fake.control.configure({ codeExchangeRefreshToken: true, email: 'writer@example.com' });
    clearLog();
    assert.deepEqual(await signIn(), { value: true });
    assert.deepEqual(operations(), ['authorize', 'token', 'userinfo']);

    const [authorize, exchange] = recent();
    const pairs = [...new URLSearchParams(authorize.rawQuery)];
    assert.deepEqual(pairs.map(([name]) => name), [
      'client_id', 'redirect_uri', 'response_type', 'scope', 'code_challenge', 'code_challenge_method',
      'access_type', 'prompt', 'state']);
    assert.equal(authorize.problem, undefined);
    const values = Object.fromEntries(pairs);
    assert.match(values.redirect_uri, /^http:\/\/127\.0\.0\.1:[0-9]+$/);
    assert.equal(values.scope, SCOPE);
    assert.ok(authorize.rawQuery.includes('drive.appdata+https%3A%2F%2F'));
    assert.match(values.state, /^[A-Za-z0-9_-]{43}$/);
    const form = [...new URLSearchParams(exchange.body.toString())];
    assert.deepEqual(form.map(([name]) => name), ['client_id', 'client_secret', 'code', 'code_verifier', 'redirect_uri', 'grant_type']);
    assert.match(Object.fromEntries(form).code_verifier, /^[A-Za-z0-9_-]{86}$/);

    for (const file of [tokenFile, emailFile]) {
      assert.equal(statSync(file).mode & 0o777, 0o600);
      const envelope = JSON.parse(readFileSync(file, 'utf8'));
      assert.deepEqual(Object.keys(envelope), ['nonce', 'cipher', 'signature', 'key_version']);
      assert.equal(envelope.key_version, 1);
    }
    assert.deepEqual(await app.invoke('google_drive_connected', {}), { value: true });
    clearLog();
    assert.deepEqual(await app.invoke('google_drive_account_email', {}), { value: 'writer@example.com' });
    assert.deepEqual(operations(), []);
  });

  await t.test('a later refusal or a failed user-info keeps the connection', async () => {
    const token = readFileSync(tokenFile);
    fake.control.configure({ codeExchangeRefreshToken: false });
    assert.deepEqual(await signIn(), { error: 'Google did not return a refresh token', errorType: 'string' });
    assert.ok(readFileSync(tokenFile).equals(token));

    fake.control.configure({ codeExchangeRefreshToken: true });
    rmSync(emailFile);
    fake.control.fault({ operation: 'userinfo', status: 500 });
    assert.deepEqual(await signIn(), { error: 'Could not identify the signed-in Google account', errorType: 'string' });
    assert.ok(!readFileSync(tokenFile).equals(token));
    assert.equal(existsSync(emailFile), false);
    assert.deepEqual(await app.invoke('google_drive_connected', {}), { value: true });

    // The e-mail then comes from Drive once, and from its file after that.
    fake.control.configure({ email: 'second@example.com' });
    clearLog();
    assert.deepEqual(await app.invoke('google_drive_account_email', {}), { value: 'second@example.com' });
    assert.deepEqual(operations(), ['token', 'about']);
    assert.equal(statSync(emailFile).mode & 0o777, 0o600);
    rmSync(emailFile);
    fake.control.configure({ email: '' });
    assert.deepEqual(await app.invoke('google_drive_account_email', {}), { value: null });
    assert.equal(existsSync(emailFile), false);
  });

  await t.test('the listener is gone while the browser lives on; no browser at all', async () => {
    fake.control.configure({ email: 'writer@example.com' });
    writeFileSync(`${standInLog}.stay`, '');
    const before = runs().length;
    assert.deepEqual(await signIn(), { value: true });
    const run = (await waitForRuns(before + 1))[before];
    const authorize = fake.log.findLast((entry) => entry.operation === 'authorize');
    const port = Number(new URL(new URLSearchParams(authorize.rawQuery).get('redirect_uri')).port);
    try {
      assert.equal(run.callbackBody, FIXED_PAGE);
      process.kill(run.pid, 0); // still alive
      assert.equal(await refused(port), true);
    } finally {
      process.kill(run.pid, 'SIGKILL');
    }

    rmSync(standIn);
    assert.deepEqual(await signIn(),
      { error: 'Could not open the system browser: No such file or directory (os error 2)', errorType: 'string' });
  });

  await t.test('disconnecting, with Google reachable, failing or gone', async () => {
    assert.deepEqual(await app.invoke('google_drive_account_email', {}), { value: 'writer@example.com' });
    clearLog();
    assert.deepEqual(await app.invoke('disconnect_google_drive', {}), { value: 'Google Drive disconnected.' });
    assert.deepEqual(operations(), ['revoke']);
    assert.equal(existsSync(tokenFile), false);
    assert.equal(existsSync(emailFile), false);
    assert.deepEqual(await app.invoke('google_drive_connected', {}), { value: false });

    const longMessage = 'Google Drive disconnected from Quorvel. Google could not be notified, so you may also revoke Quorvel in your Google Account permissions.';
    const connectByHand = () => {
      writeFileSync(tokenFile, sealed(fake.control.issueTokens().refresh_token));
      writeFileSync(emailFile, sealed('writer@example.com'));
    };
    connectByHand();
    assert.deepEqual(await app.invoke('google_drive_account_email', {}), { value: 'writer@example.com' });
    fake.control.fault({ operation: 'revoke', status: 500, body: 'html' });
    assert.deepEqual(await app.invoke('disconnect_google_drive', {}), { value: longMessage });
    assert.equal(existsSync(tokenFile), false);

    mkdirSync(tokenFile);
    writeFileSync(emailFile, sealed('writer@example.com'));
    assert.deepEqual(await app.invoke('disconnect_google_drive', {}),
      { error: 'Could not remove the Google Drive connection: Is a directory (os error 21)', errorType: 'string' });
    assert.equal(existsSync(emailFile), true);
    rmSync(tokenFile, { recursive: true });

    connectByHand();
    await fake.close();
    fakeOpen = false;
    assert.deepEqual(await app.invoke('disconnect_google_drive', {}), { value: longMessage });
    assert.equal(existsSync(tokenFile), false);
    assert.equal(existsSync(emailFile), false);
  });

  await t.test('no token, code or client secret in the program output', () => {
    const output = app.programLog();
    const secrets = fakeGoogleSecrets(fake);
    assert.ok(secrets.size > 5);
    for (const secret of secrets) assert.ok(!output.includes(secret), 'a secret reached the output');
  });
});
