// The fake Google that the native and end-to-end tests talk to: its Drive
// query language, paging, uploads, the PKCE code exchange and its faults.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { startFakeGoogle, SCOPE } from '../fake-google/server.mjs';

let fake;
let accessToken;
before(async () => { fake = await startFakeGoogle(); });
after(async () => { await fake.close(); });

function reset() {
  fake.control.reset();
  accessToken = fake.control.issueTokens().access_token;
}

async function drive(path, { method = 'GET', headers = {}, body } = {}) {
  const response = await fetch(fake.url + path, {
    method, body, redirect: 'manual', headers: { Authorization: `Bearer ${accessToken}`, ...headers },
  });
  const text = await response.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* not JSON */ }
  return { status: response.status, text, json, headers: response.headers };
}

const list = (q, extra = '') =>
  drive(`/drive/v3/files?spaces=appDataFolder&q=${encodeURIComponent(q)}&fields=${encodeURIComponent('nextPageToken,files(id,name)')}${extra}`);

test('lookup queries follow Drive string literals; malformed ones are refused', async () => {
  reset();
  for (const name of ["O'Brien", "a\\'", 'back\\slash', 'plain']) fake.control.addFile({ name });
  const literal = (name) => `'${name.replaceAll('\\', '\\\\').replaceAll("'", "\\'")}'`;
  for (const name of ["O'Brien", "a\\'", 'back\\slash']) {
    const reply = await list(`name = ${literal(name)} and 'appDataFolder' in parents and trashed = false`);
    assert.equal(reply.status, 200);
    assert.deepEqual(reply.json.files.map((file) => file.name), [name]);
    assert.deepEqual(Object.keys(reply.json.files[0]), ['id', 'name']);
  }
  // Apostrophes escaped alone: an injected "or" matches every file.
  const injected = await list("name = 'x' or name contains '' and 'appDataFolder' in parents and trashed = false");
  assert.equal(injected.json.files.length, 4);
  for (const bad of ["name = 'back\\slash'", "name = 'open", 'name = plain', "name = 'a' and", "'x' in owners"]) {
    const reply = await list(bad);
    assert.equal(reply.status, 400, bad);
    assert.equal(reply.json.error.message, 'Invalid Value');
  }
});

test('pages: size, tokens, empty middle pages, and the last page without a token', async () => {
  reset();
  for (let index = 0; index < 5; index += 1) fake.control.addFile({ name: `b${index}.qbk` });
  fake.control.configure({ emptyPages: true });
  const names = [];
  const sizes = [];
  let token = '';
  do {
    const reply = await list('trashed = false', `&pageSize=2${token ? `&pageToken=${token}` : ''}`);
    assert.equal(reply.status, 200);
    names.push(...reply.json.files.map((file) => file.name));
    sizes.push(reply.json.files.length);
    token = reply.json.nextPageToken ?? '';
  } while (token);
  assert.deepEqual(names, ['b0.qbk', 'b1.qbk', 'b2.qbk', 'b3.qbk', 'b4.qbk']);
  assert.deepEqual(sizes, [2, 0, 2, 0, 1]);
  assert.equal((await list('trashed = false', '&pageToken=nonsense')).status, 400);
  assert.equal((await list('trashed = false', '&pageSize=1001')).status, 400);
});

test('multipart create, media update, download, delete and about', async () => {
  reset();
  const content = Buffer.from('bytes\r\n--quorvel-boundary inside\r\n');
  const body = Buffer.concat([
    Buffer.from('--quorvel-boundary\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{"name":"A-book-1.qbk","parents":["appDataFolder"]}\r\n--quorvel-boundary\r\nContent-Type: application/octet-stream\r\n\r\n'),
    content,
    Buffer.from('\r\n--quorvel-boundary--\r\n'),
  ]);
  const created = await drive('/upload/drive/v3/files?uploadType=multipart', {
    method: 'POST', body, headers: { 'Content-Type': 'multipart/related; boundary=quorvel-boundary' },
  });
  assert.equal(created.status, 200);
  const { id } = created.json;
  assert.deepEqual(fake.control.files().map((file) => [file.name, file.parents, Buffer.from(file.contentBase64, 'base64').equals(content)]),
    [['A-book-1.qbk', ['appDataFolder'], true]]);

  const updated = await drive(`/upload/drive/v3/files/${id}?uploadType=media`, {
    method: 'PATCH', body: 'new bytes', headers: { 'Content-Type': 'application/octet-stream' },
  });
  assert.equal(updated.status, 200);
  assert.equal((await drive(`/drive/v3/files/${id}?alt=media`)).text, 'new bytes');
  assert.equal((await drive(`/drive/v3/files/${id}`, { method: 'DELETE' })).status, 204);
  const missing = await drive(`/drive/v3/files/${id}?alt=media`);
  assert.equal(missing.status, 404);
  assert.equal(missing.json.error.message, `File not found: ${id}.`);

  assert.deepEqual((await drive('/drive/v3/about?fields=user(emailAddress)')).json, { user: { emailAddress: 'writer@example.com' } });
  assert.equal((await drive('/drive/v3/about')).status, 400);
  accessToken = 'ya29.unknown';
  assert.equal((await drive('/drive/v3/about?fields=user(emailAddress)')).status, 401);
});

test('authorization redirect and the PKCE code exchange', async () => {
  reset();
  const verifier = 'v'.repeat(86);
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const redirectUri = 'http://127.0.0.1:4321';
  const query = new URLSearchParams([
    ['client_id', fake.clientId], ['redirect_uri', redirectUri], ['response_type', 'code'], ['scope', SCOPE],
    ['code_challenge', challenge], ['code_challenge_method', 'S256'], ['access_type', 'offline'], ['prompt', 'consent'],
    ['state', 'the-state'],
  ]);
  const redirect = await fetch(`${fake.url}/o/oauth2/v2/auth?${query}`, { redirect: 'manual' });
  assert.equal(redirect.status, 302);
  const callback = new URL(redirect.headers.get('location'));
  assert.equal(callback.origin, redirectUri);
  assert.equal(callback.searchParams.get('state'), 'the-state');

  const exchange = (fields) => fetch(`${fake.url}/token`, {
    method: 'POST', body: new URLSearchParams(fields),
  }).then(async (response) => ({ status: response.status, json: await response.json() }));
  const fields = {
    client_id: fake.clientId, client_secret: fake.clientSecret, code: callback.searchParams.get('code'),
    code_verifier: verifier, redirect_uri: redirectUri, grant_type: 'authorization_code',
  };
  assert.deepEqual(await exchange({ ...fields, code_verifier: 'w'.repeat(86) }),
    { status: 400, json: { error: 'invalid_grant', error_description: 'Invalid code verifier.' } });
  const granted = await exchange(fields);
  assert.equal(granted.status, 200);
  assert.ok(granted.json.refresh_token && granted.json.access_token);
  assert.equal((await exchange(fields)).json.error, 'invalid_grant');

  const refreshed = await exchange({
    client_id: fake.clientId, client_secret: fake.clientSecret, refresh_token: granted.json.refresh_token, grant_type: 'refresh_token',
  });
  assert.equal(refreshed.status, 200);
  assert.equal(refreshed.json.refresh_token, undefined);

  fake.control.configure({ authorization: 'deny' });
  const denied = new URL((await fetch(`${fake.url}/o/oauth2/v2/auth?${query}`, { redirect: 'manual' })).headers.get('location'));
  assert.deepEqual([...denied.searchParams], [['error', 'access_denied'], ['state', 'the-state']]);
  query.delete('prompt');
  assert.equal((await fetch(`${fake.url}/o/oauth2/v2/auth?${query}`, { redirect: 'manual' })).status, 400);
});

test('faults: a status with each body kind, held replies, truncated replies', async () => {
  reset();
  fake.control.fault({ operation: 'list', status: 403 });
  const refused = await list('trashed = false');
  assert.equal(refused.status, 403);
  assert.equal(refused.json.error.message, 'Request had insufficient authentication scopes.');
  fake.control.fault({ operation: 'list', status: 502, body: 'html' });
  assert.match((await list('trashed = false')).text, /<html/);
  fake.control.fault({ operation: 'list', status: 500, body: 'empty' });
  assert.equal((await list('trashed = false')).text, '');
  assert.equal((await list('trashed = false')).status, 200);

  fake.control.fault({ operation: 'about', kind: 'hold' });
  let settled = false;
  const held = drive('/drive/v3/about?fields=user(emailAddress)').then((reply) => { settled = true; return reply; });
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.equal(settled, false);
  assert.equal(fake.control.release(), 1);
  assert.equal((await held).status, 200);

  fake.control.fault({ operation: 'about', kind: 'truncate' });
  await assert.rejects(drive('/drive/v3/about?fields=user(emailAddress)'));
  assert.deepEqual(fake.control.log().map((entry) => entry.operation),
    ['list', 'list', 'list', 'list', 'about', 'about']);
});
