// A stand-in for Google on one loopback port: the OAuth 2.0 endpoints
// (authorization, token, revocation, user-info) and the Drive v3 API in the
// application data space, with the reply shapes Google documents. Tests steer
// it through `control` (in the same process) or through POST /_fake/<action>
// with a JSON body (from another process); both reach the same functions.
import { createServer } from 'node:http';
import { createHash, randomBytes } from 'node:crypto';

export const DEFAULT_CLIENT_ID = '123456789012-0a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p.apps.googleusercontent.com';
export const DEFAULT_CLIENT_SECRET = 'GOCSPX-AbCdEfGhIjKlMnOpQrStUvWxYz01';
export const SCOPE = 'https://www.googleapis.com/auth/drive.appdata https://www.googleapis.com/auth/userinfo.email';
export const DEFAULT_EMAIL = 'writer@example.com';

const AUTHORIZATION_PAIRS = [
  'client_id', 'redirect_uri', 'response_type', 'scope', 'code_challenge',
  'code_challenge_method', 'access_type', 'prompt', 'state',
];

const REASONS = {
  400: 'badRequest',
  401: 'authError',
  403: 'insufficientPermissions',
  404: 'notFound',
  429: 'rateLimitExceeded',
  500: 'internalError',
  503: 'backendError',
};

const MESSAGES = {
  400: 'Bad Request',
  401: 'Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid authentication credential. See https://developers.google.com/identity/sign-in/web/devconsole-project.',
  403: 'Request had insufficient authentication scopes.',
  404: 'Not Found',
  429: 'Rate Limit Exceeded',
  500: 'Internal Error',
  503: 'The service is currently unavailable.',
};

const STATUSES = {
  400: 'INVALID_ARGUMENT', 401: 'UNAUTHENTICATED', 403: 'PERMISSION_DENIED', 404: 'NOT_FOUND',
  429: 'RESOURCE_EXHAUSTED', 500: 'INTERNAL', 503: 'UNAVAILABLE',
};

const base64url = (bytes) => Buffer.from(bytes).toString('base64url');
const token = (prefix, length = 48) => prefix + base64url(randomBytes(length)).slice(0, length);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Google's JSON error body of the Drive and user-info APIs. */
export function googleErrorBody(code, message = MESSAGES[code] ?? 'Error', extra = {}) {
  const error = {
    code,
    message,
    errors: [{ message, domain: code === 429 ? 'usageLimits' : 'global', reason: REASONS[code] ?? 'error', ...extra }],
  };
  if (STATUSES[code]) error.status = STATUSES[code];
  return { error };
}

function json(status, value, headers = {}) {
  return {
    status,
    headers: { 'Content-Type': 'application/json; charset=UTF-8', ...headers },
    body: Buffer.from(JSON.stringify(value, null, 2)),
  };
}

function html(status, text) {
  return {
    status,
    headers: { 'Content-Type': 'text/html; charset=UTF-8' },
    body: Buffer.from(`<!DOCTYPE html>\n<html lang=en><meta charset=utf-8><title>Error ${status}</title><p><b>${status}.</b> ${text}</p></html>\n`),
  };
}

const driveError = (status, message, extra) => json(status, googleErrorBody(status, message, extra));
const oauthError = (status, error, description) => json(status, { error, error_description: description });
const notFound = (id) => driveError(404, `File not found: ${id}.`, { location: 'fileId', locationType: 'parameter' });
const invalidParameter = (name, message = 'Invalid Value') =>
  driveError(400, message, { location: name, locationType: 'parameter', reason: 'invalid' });

class QueryError extends Error {}

// Drive's query language: terms joined by and/or, not, parentheses; string
// literals in apostrophes with \' and \\ as the only escapes.
function tokenizeQuery(text) {
  const tokens = [];
  let index = 0;
  while (index < text.length) {
    const character = text[index];
    if (/\s/.test(character)) {
      index += 1;
    } else if (character === "'") {
      let value = '';
      index += 1;
      for (;;) {
        if (index >= text.length) throw new QueryError('unterminated string');
        const next = text[index];
        if (next === '\\') {
          const escaped = text[index + 1];
          if (escaped !== "'" && escaped !== '\\') throw new QueryError('invalid escape');
          value += escaped;
          index += 2;
        } else if (next === "'") {
          index += 1;
          break;
        } else {
          value += next;
          index += 1;
        }
      }
      tokens.push({ kind: 'string', value });
    } else if (character === '(' || character === ')') {
      tokens.push({ kind: character });
      index += 1;
    } else if (text.startsWith('!=', index) || text.startsWith('<=', index) || text.startsWith('>=', index)) {
      tokens.push({ kind: 'op', value: text.slice(index, index + 2) });
      index += 2;
    } else if ('=<>'.includes(character)) {
      tokens.push({ kind: 'op', value: character });
      index += 1;
    } else {
      const match = /^[A-Za-z_][A-Za-z0-9_.]*/.exec(text.slice(index));
      if (!match) throw new QueryError(`unexpected ${character}`);
      tokens.push({ kind: 'word', value: match[0] });
      index += match[0].length;
    }
  }
  return tokens;
}

function parseQuery(text) {
  const tokens = tokenizeQuery(text);
  let position = 0;
  const peek = () => tokens[position];
  const isWord = (value) => peek()?.kind === 'word' && peek().value.toLowerCase() === value;
  const take = (kind) => {
    const next = tokens[position];
    if (!next || next.kind !== kind) throw new QueryError(`expected ${kind}`);
    position += 1;
    return next;
  };

  function term() {
    if (isWord('not')) {
      position += 1;
      const inner = term();
      return (file) => !inner(file);
    }
    if (peek()?.kind === '(') {
      position += 1;
      const inner = or();
      take(')');
      return inner;
    }
    if (peek()?.kind === 'string') {
      const value = take('string').value;
      if (!isWord('in')) throw new QueryError('expected in');
      position += 1;
      const field = take('word').value;
      if (field !== 'parents') throw new QueryError(`cannot use in with ${field}`);
      return (file) => file.parents.includes(value);
    }
    const field = take('word').value;
    let operator;
    if (peek()?.kind === 'op') operator = take('op').value;
    else if (isWord('contains')) { position += 1; operator = 'contains'; }
    else throw new QueryError('expected an operator');
    if (field === 'trashed') {
      const word = take('word').value;
      if ((word !== 'true' && word !== 'false') || (operator !== '=' && operator !== '!=')) throw new QueryError('bad trashed term');
      const wanted = word === 'true';
      return operator === '=' ? (file) => file.trashed === wanted : (file) => file.trashed !== wanted;
    }
    if (field !== 'name' && field !== 'mimeType') throw new QueryError(`unknown field ${field}`);
    const value = take('string').value;
    switch (operator) {
      case '=': return (file) => file[field] === value;
      case '!=': return (file) => file[field] !== value;
      // Drive matches name prefixes (of the whole name or of a word in it).
      case 'contains': return (file) => file[field].startsWith(value) || file[field].split(/\s+/).some((word) => word.startsWith(value));
      default: throw new QueryError(`cannot use ${operator} with ${field}`);
    }
  }
  function and() {
    let left = term();
    while (isWord('and')) {
      position += 1;
      const right = term();
      const first = left;
      left = (file) => first(file) && right(file);
    }
    return left;
  }
  function or() {
    let left = and();
    while (isWord('or')) {
      position += 1;
      const right = and();
      const first = left;
      left = (file) => first(file) || right(file);
    }
    return left;
  }
  const predicate = or();
  if (position !== tokens.length) throw new QueryError('trailing tokens');
  return predicate;
}

// Partial responses: "a,b(c,d),e/f".
function parseFields(text) {
  let position = 0;
  function list() {
    const selection = new Map();
    for (;;) {
      const match = /^[A-Za-z_*][A-Za-z0-9_]*(\/[A-Za-z_][A-Za-z0-9_]*)*/.exec(text.slice(position));
      if (!match) throw new QueryError('bad field selection');
      position += match[0].length;
      const path = match[0].split('/');
      let inner = null;
      if (text[position] === '(') {
        position += 1;
        inner = list();
        if (text[position] !== ')') throw new QueryError('bad field selection');
        position += 1;
      }
      let level = selection;
      for (const [index, name] of path.entries()) {
        if (index === path.length - 1) level.set(name, inner);
        else {
          if (!(level.get(name) instanceof Map)) level.set(name, new Map());
          level = level.get(name);
        }
      }
      if (text[position] !== ',') return selection;
      position += 1;
    }
  }
  const selection = list();
  if (position !== text.length) throw new QueryError('bad field selection');
  return selection;
}

function select(value, selection) {
  if (selection === null || selection.has('*')) return value;
  if (Array.isArray(value)) return value.map((entry) => select(entry, selection));
  if (value === null || typeof value !== 'object') return value;
  const out = {};
  for (const [name, inner] of selection) {
    if (name in value && value[name] !== undefined) out[name] = select(value[name], inner);
  }
  return out;
}

function bearer(request) {
  const header = request.headers.authorization ?? '';
  return header.startsWith('Bearer ') ? header.slice('Bearer '.length) : null;
}

// The parts of a multipart/related body, split as a MIME reader does: a part
// ends at the first line that is "--" and the boundary, then optional blanks
// and CRLF (or "--" for the last).
function parseMultipart(body, boundary) {
  const delimiter = Buffer.from(`--${boundary}`);
  const lineDelimiter = Buffer.concat([Buffer.from('\r\n'), delimiter]);
  const endsLine = (at) => {
    let index = at;
    if (body.subarray(index, index + 2).toString() === '--') return true;
    while (body[index] === 0x20 || body[index] === 0x09) index += 1;
    return body.subarray(index, index + 2).toString() === '\r\n';
  };
  if (!body.subarray(0, delimiter.length).equals(delimiter)) return null;
  const parts = [];
  let start = delimiter.length;
  for (;;) {
    if (body.subarray(start, start + 2).toString() === '--') return parts;
    while (body[start] === 0x20 || body[start] === 0x09) start += 1;
    if (body.subarray(start, start + 2).toString() !== '\r\n') return null;
    start += 2;
    let end = body.indexOf(lineDelimiter, start);
    while (end >= 0 && !endsLine(end + lineDelimiter.length)) end = body.indexOf(lineDelimiter, end + 1);
    if (end < 0) return null;
    const part = body.subarray(start, end);
    const split = part.indexOf('\r\n\r\n');
    if (split < 0) return null;
    const headers = {};
    for (const line of part.subarray(0, split).toString('latin1').split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    parts.push({ headers, body: part.subarray(split + 4) });
    start = end + 2 + delimiter.length;
  }
}

function newState(options) {
  return {
    clientId: options.clientId ?? DEFAULT_CLIENT_ID,
    clientSecret: options.clientSecret ?? DEFAULT_CLIENT_SECRET,
    settings: {
      email: DEFAULT_EMAIL,
      // grant, deny or wrong-state
      authorization: 'grant',
      codeExchangeRefreshToken: true,
      refreshReplyRefreshToken: false,
      maxPageSize: 1000,
      emptyPages: false,
      // Every page of a listing names the first page as the next one.
      samePageToken: false,
      // Benchmarks move hundreds of megabytes; their log keeps no bodies.
      logBodies: true,
    },
    codes: new Map(),
    refreshTokens: new Map(),
    accessTokens: new Map(),
    files: [],
    faults: [],
    held: [],
    nextFile: 1,
  };
}

/**
 * Starts the fake on 127.0.0.1 and a free port. Options: clientId,
 * clientSecret. Returns { url, port, control, log, close }.
 */
export async function startFakeGoogle(options = {}) {
  let state = newState(options);
  const log = [];

  function issueAccessToken(refreshToken) {
    const accessToken = token('ya29.');
    state.accessTokens.set(accessToken, { refreshToken, expired: false });
    return accessToken;
  }

  function issueRefreshToken() {
    const refreshToken = token('1//');
    state.refreshTokens.set(refreshToken, { revoked: false });
    return refreshToken;
  }

  function validAccessToken(request) {
    const accessToken = bearer(request);
    if (accessToken === null) return 'missing';
    const entry = state.accessTokens.get(accessToken);
    if (!entry || entry.expired || state.refreshTokens.get(entry.refreshToken)?.revoked) return 'invalid';
    return 'valid';
  }

  const publicFile = (file) => ({
    kind: 'drive#file',
    id: file.id,
    name: file.name,
    mimeType: file.mimeType,
    parents: file.parents,
    size: String(file.content.length),
    trashed: file.trashed,
  });
  const DEFAULT_FILE_FIELDS = 'kind,id,name,mimeType';

  function fileFields(query, fallback) {
    return parseFields(query.get('fields') ?? fallback);
  }

  function operationOf(method, path, query) {
    if (method === 'GET' && path === '/o/oauth2/v2/auth') return 'authorize';
    if (method === 'POST' && path === '/token') return 'token';
    if (method === 'POST' && path === '/revoke') return 'revoke';
    if (method === 'GET' && path === '/oauth2/v2/userinfo') return 'userinfo';
    if (method === 'GET' && path === '/drive/v3/about') return 'about';
    if (method === 'GET' && path === '/drive/v3/files') return (query.get('q') ?? '').includes('name') ? 'lookup' : 'list';
    if (method === 'GET' && path.startsWith('/drive/v3/files/')) return query.get('alt') === 'media' ? 'download' : 'get';
    if (method === 'DELETE' && path.startsWith('/drive/v3/files/')) return 'delete';
    if (method === 'POST' && path === '/upload/drive/v3/files') return 'create';
    if (method === 'PATCH' && path.startsWith('/upload/drive/v3/files/')) return 'update';
    return 'unknown';
  }

  function authorize(query, entry) {
    const pairs = [...query];
    const problems = [];
    const names = pairs.map(([name]) => name);
    if (names.join(',') !== AUTHORIZATION_PAIRS.join(',')) problems.push(`pairs ${names.join(',')}`);
    const value = Object.fromEntries(pairs);
    if (value.client_id !== state.clientId) problems.push('client_id');
    if (!/^http:\/\/127\.0\.0\.1:[0-9]+$/.test(value.redirect_uri ?? '')) problems.push('redirect_uri');
    if (value.response_type !== 'code') problems.push('response_type');
    if (value.scope !== SCOPE) problems.push('scope');
    if (!/^[A-Za-z0-9_-]{43}$/.test(value.code_challenge ?? '')) problems.push('code_challenge');
    if (value.code_challenge_method !== 'S256') problems.push('code_challenge_method');
    if (value.access_type !== 'offline') problems.push('access_type');
    if (value.prompt !== 'consent') problems.push('prompt');
    if (!value.state) problems.push('state');
    if (problems.length) {
      entry.problem = problems.join('; ');
      return html(400, `That’s an error. Error 400: invalid_request (${entry.problem})`);
    }
    const callback = new URL(`${value.redirect_uri}/`);
    const { authorization } = state.settings;
    if (authorization === 'deny') {
      callback.search = new URLSearchParams({ error: 'access_denied', state: value.state }).toString();
    } else {
      const code = token('4/0A', 60);
      state.codes.set(code, {
        clientId: value.client_id, redirectUri: value.redirect_uri, challenge: value.code_challenge, used: false,
      });
      const sentState = authorization === 'wrong-state' ? base64url(randomBytes(32)) : value.state;
      callback.search = new URLSearchParams({ state: sentState, code, scope: SCOPE }).toString();
    }
    return { status: 302, headers: { Location: callback.toString(), 'Content-Type': 'text/html; charset=UTF-8' }, body: Buffer.alloc(0) };
  }

  function tokenEndpoint(request, body) {
    if (!(request.headers['content-type'] ?? '').startsWith('application/x-www-form-urlencoded')) {
      return oauthError(400, 'invalid_request', 'Invalid Content-Type.');
    }
    const form = new URLSearchParams(body.toString('utf8'));
    const grantType = form.get('grant_type');
    if (grantType !== 'authorization_code' && grantType !== 'refresh_token') {
      return oauthError(400, 'unsupported_grant_type', `Invalid grant_type: ${grantType ?? ''}`);
    }
    if (form.get('client_id') !== state.clientId) return oauthError(401, 'invalid_client', 'The OAuth client was not found.');
    if (!form.has('client_secret')) return oauthError(400, 'invalid_request', 'client_secret is missing.');
    if (form.get('client_secret') !== state.clientSecret) return oauthError(401, 'invalid_client', 'Unauthorized');

    if (grantType === 'refresh_token') {
      const refreshToken = form.get('refresh_token') ?? '';
      const entry = state.refreshTokens.get(refreshToken);
      if (!entry || entry.revoked) return oauthError(400, 'invalid_grant', 'Token has been expired or revoked.');
      const reply = { access_token: issueAccessToken(refreshToken), expires_in: 3599, scope: SCOPE, token_type: 'Bearer' };
      if (state.settings.refreshReplyRefreshToken) reply.refresh_token = issueRefreshToken();
      return json(200, reply, { 'Cache-Control': 'no-cache, no-store, max-age=0, must-revalidate' });
    }

    const code = state.codes.get(form.get('code') ?? '');
    if (!code || code.used) return oauthError(400, 'invalid_grant', 'Bad Request');
    if (form.get('redirect_uri') !== code.redirectUri) return oauthError(400, 'redirect_uri_mismatch', 'Bad Request');
    const verifier = form.get('code_verifier');
    if (!verifier) return oauthError(400, 'invalid_grant', 'Missing code verifier.');
    if (base64url(createHash('sha256').update(verifier, 'ascii').digest()) !== code.challenge) {
      return oauthError(400, 'invalid_grant', 'Invalid code verifier.');
    }
    code.used = true;
    const refreshToken = issueRefreshToken();
    const reply = { access_token: issueAccessToken(refreshToken), expires_in: 3599 };
    if (state.settings.codeExchangeRefreshToken) reply.refresh_token = refreshToken;
    reply.scope = SCOPE;
    reply.token_type = 'Bearer';
    return json(200, reply, { 'Cache-Control': 'no-cache, no-store, max-age=0, must-revalidate' });
  }

  function revoke(body) {
    const form = new URLSearchParams(body.toString('utf8'));
    const revoked = form.get('token') ?? '';
    const refresh = state.refreshTokens.get(revoked);
    if (refresh && !refresh.revoked) {
      refresh.revoked = true;
      return json(200, {});
    }
    const access = state.accessTokens.get(revoked);
    if (access && !access.expired) {
      access.expired = true;
      return json(200, {});
    }
    return oauthError(400, 'invalid_token', 'Token expired or revoked');
  }

  function unauthenticated(request) {
    const check = validAccessToken(request);
    if (check === 'valid') return null;
    if (check === 'missing') {
      return driveError(401, 'Request is missing required authentication credential. Expected OAuth 2 access token, login cookie or other valid authentication credential. See https://developers.google.com/identity/sign-in/web/devconsole-project.',
        { reason: 'required', location: 'Authorization', locationType: 'header' });
    }
    return driveError(401, MESSAGES[401], { location: 'Authorization', locationType: 'header' });
  }

  function listFiles(query) {
    const spaces = (query.get('spaces') ?? 'drive').split(',');
    let predicate = () => true;
    if (query.has('q')) {
      try {
        predicate = parseQuery(query.get('q'));
      } catch {
        return invalidParameter('q');
      }
    }
    let selection;
    try {
      selection = parseFields(query.get('fields') ?? `kind,nextPageToken,incompleteSearch,files(${DEFAULT_FILE_FIELDS})`);
    } catch {
      return invalidParameter('fields', `Invalid field selection ${query.get('fields')}`);
    }
    let pageSize = 100;
    if (query.has('pageSize')) {
      pageSize = Number(query.get('pageSize'));
      if (!Number.isInteger(pageSize) || pageSize < 1 || pageSize > 1000) return invalidParameter('pageSize');
    }
    pageSize = Math.min(pageSize, state.settings.maxPageSize);
    // A page token holds where the next page starts and whether an empty
    // page comes first.
    let offset = 0;
    let emptyFirst = false;
    if (query.has('pageToken')) {
      const match = /^p([0-9]+)([ef])$/.exec(Buffer.from(query.get('pageToken'), 'base64url').toString());
      if (!match) return invalidParameter('pageToken');
      offset = Number(match[1]);
      emptyFirst = match[2] === 'e';
    }
    const matching = state.files.filter((file) =>
      spaces.includes('appDataFolder') === file.parents.includes('appDataFolder') && predicate(file));
    const reply = { kind: 'drive#fileList', incompleteSearch: false, files: [] };
    const pageToken = (start, empty) => base64url(`p${start}${empty ? 'e' : 'f'}`);
    if (emptyFirst) {
      reply.nextPageToken = pageToken(offset, false);
    } else {
      reply.files = matching.slice(offset, offset + pageSize).map(publicFile);
      if (offset + pageSize < matching.length) reply.nextPageToken = pageToken(offset + pageSize, state.settings.emptyPages);
    }
    if (state.settings.samePageToken) reply.nextPageToken = pageToken(0, false);
    const ordered = { kind: reply.kind, nextPageToken: reply.nextPageToken, incompleteSearch: reply.incompleteSearch, files: reply.files };
    return json(200, select(ordered, selection));
  }

  function fileById(path, prefix) {
    const id = decodeURIComponent(path.slice(prefix.length));
    return { id, file: state.files.find((candidate) => candidate.id === id && !candidate.trashed) };
  }

  function createFile(request, query, body) {
    if (query.get('uploadType') !== 'multipart') return invalidParameter('uploadType', 'Invalid upload type.');
    const match = /^multipart\/related;\s*boundary=("?)([^";]+)\1$/.exec(request.headers['content-type'] ?? '');
    if (!match) return driveError(400, 'Invalid multipart request with 0 mime parts.');
    const parts = parseMultipart(body, match[2]);
    if (!parts || parts.length !== 2) return driveError(400, `Invalid multipart request with ${parts?.length ?? 0} mime parts.`);
    let metadata;
    try {
      metadata = JSON.parse(parts[0].body.toString('utf8'));
    } catch {
      return driveError(400, 'Invalid JSON payload received.');
    }
    const parents = metadata.parents ?? ['root'];
    const file = {
      id: `fake${String(state.nextFile++).padStart(6, '0')}${base64url(randomBytes(12))}`,
      name: typeof metadata.name === 'string' ? metadata.name : 'Untitled',
      mimeType: parts[1].headers['content-type'] ?? 'application/octet-stream',
      parents,
      trashed: false,
      content: Buffer.from(parts[1].body),
    };
    state.files.push(file);
    return json(200, select(publicFile(file), fileFields(query, DEFAULT_FILE_FIELDS)));
  }

  async function route(request, entry, body) {
    const { operation, path, query } = entry;
    switch (operation) {
      case 'authorize': return authorize(query, entry);
      case 'token': return tokenEndpoint(request, body);
      case 'revoke': return revoke(body);
      case 'userinfo': {
        const refused = unauthenticated(request);
        if (refused) return refused;
        return json(200, { id: '109876543210987654321', email: state.settings.email, verified_email: true, picture: 'https://lh3.googleusercontent.com/a/default-user=s96-c' });
      }
      default: break;
    }
    if (operation === 'unknown') return html(404, `The requested URL <code>${path}</code> was not found on this server.`);
    const refused = unauthenticated(request);
    if (refused) return refused;
    try {
      switch (operation) {
        case 'about': {
          if (!query.has('fields')) return driveError(400, "The 'fields' parameter is required for this operation.", { reason: 'required', location: 'fields', locationType: 'parameter' });
          const about = {
            kind: 'drive#about',
            user: { kind: 'drive#user', displayName: 'Writer', me: true, permissionId: '01234567890123456789', emailAddress: state.settings.email },
            storageQuota: { limit: '16106127360', usage: '0' },
          };
          return json(200, select(about, fileFields(query, '')));
        }
        case 'list':
        case 'lookup':
          return listFiles(query);
        case 'get':
        case 'download': {
          const { id, file } = fileById(path, '/drive/v3/files/');
          if (!file) return notFound(id);
          if (operation === 'get') return json(200, select(publicFile(file), fileFields(query, DEFAULT_FILE_FIELDS)));
          return { status: 200, headers: { 'Content-Type': file.mimeType }, body: file.content };
        }
        case 'delete': {
          const { id, file } = fileById(path, '/drive/v3/files/');
          if (!file) return notFound(id);
          state.files = state.files.filter((candidate) => candidate !== file);
          return { status: 204, headers: {}, body: Buffer.alloc(0) };
        }
        case 'create':
          return createFile(request, query, body);
        case 'update': {
          if (query.get('uploadType') !== 'media') return invalidParameter('uploadType', 'Invalid upload type.');
          const { id, file } = fileById(path, '/upload/drive/v3/files/');
          if (!file) return notFound(id);
          file.content = Buffer.from(body);
          if (request.headers['content-type']) file.mimeType = request.headers['content-type'];
          return json(200, select(publicFile(file), fileFields(query, DEFAULT_FILE_FIELDS)));
        }
        default:
          return html(404, 'Not Found');
      }
    } catch (error) {
      if (error instanceof QueryError) return invalidParameter('fields', `Invalid field selection ${query.get('fields')}`);
      throw error;
    }
  }

  function faultReply(fault) {
    const { status = 500, body = 'google' } = fault;
    if (body === 'html') return html(status, 'That’s an error. Please try again later.');
    if (body === 'empty') return { status, headers: {}, body: Buffer.alloc(0) };
    if (body === 'google') return json(status, googleErrorBody(status, fault.message));
    if (typeof body === 'string') return { status, headers: { 'Content-Type': 'text/plain' }, body: Buffer.from(body) };
    return json(status, body);
  }

  function takeFault(operation) {
    const index = state.faults.findIndex((fault) => fault.operation === operation || fault.operation === '*');
    if (index < 0) return null;
    const fault = state.faults[index];
    fault.times -= 1;
    if (fault.times <= 0) state.faults.splice(index, 1);
    return fault;
  }

  function send(response, reply, fault) {
    const { status, headers, body } = reply;
    if (fault?.kind === 'oversize') {
      const size = fault.bytes ?? 16 * 1024 * 1024 + 1;
      if (fault.declare) {
        response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(size) });
        response.flushHeaders();
        response.socket.destroy();
        return;
      }
      response.writeHead(200, { 'Content-Type': 'application/json; charset=UTF-8' });
      const chunk = Buffer.alloc(1024 * 1024, 0x20);
      let sent = 0;
      const pump = () => {
        while (sent < size) {
          const piece = chunk.subarray(0, Math.min(chunk.length, size - sent));
          sent += piece.length;
          if (!response.write(piece)) return response.once('drain', pump);
        }
        response.end();
        return undefined;
      };
      pump();
      return;
    }
    response.writeHead(status, { ...headers, 'Content-Length': String(body.length) });
    if (fault?.kind === 'truncate') {
      response.write(body.subarray(0, Math.floor(body.length / 2)), () => response.socket?.destroy());
      return;
    }
    response.end(body);
  }

  async function handle(request, response) {
    const url = new URL(request.url, 'http://127.0.0.1');
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const body = Buffer.concat(chunks);

    if (url.pathname.startsWith('/_fake/')) {
      const action = url.pathname.slice('/_fake/'.length);
      if (!Object.hasOwn(control, action)) {
        response.writeHead(404).end();
        return;
      }
      let result;
      try {
        result = await control[action](body.length ? JSON.parse(body.toString('utf8')) : {});
      } catch (error) {
        response.writeHead(400, { 'Content-Type': 'text/plain' }).end(String(error?.message ?? error));
        return;
      }
      const text = JSON.stringify(result ?? null);
      response.writeHead(200, { 'Content-Type': 'application/json' }).end(text);
      return;
    }

    const query = url.searchParams;
    const rawQuery = url.search.startsWith('?') ? url.search.slice(1) : url.search;
    const entry = {
      operation: operationOf(request.method, url.pathname, query),
      method: request.method,
      path: url.pathname,
      rawPath: request.url,
      rawQuery,
      query,
      headers: request.rawHeaders,
      body: state.settings.logBodies ? body : Buffer.alloc(0),
      // The client's port: requests over one connection share it.
      connection: request.socket.remotePort,
    };
    log.push(entry);

    const fault = takeFault(entry.operation);
    const reset = () => request.socket.resetAndDestroy?.() ?? request.socket.destroy();
    if (fault?.kind === 'reset' && !fault.applied) {
      reset();
      return;
    }
    if (fault?.kind === 'hold') await new Promise((resolve) => state.held.push(resolve));
    if (fault?.kind === 'slow') await sleep(fault.ms ?? 1000);
    const reply = fault && (fault.kind ?? 'status') === 'status' ? faultReply(fault) : await route(request, entry, body);
    entry.status = reply.status;
    // The request took effect; only its reply is lost.
    if (fault?.kind === 'reset') {
      reset();
      return;
    }
    send(response, reply, fault);
  }

  const control = {
    /** Forgets files, tokens, faults and settings (the log too). */
    reset() {
      for (const release of state.held) release();
      state = newState(options);
      log.length = 0;
      return null;
    },
    /** email, authorization ('grant' | 'deny' | 'wrong-state'), codeExchangeRefreshToken, refreshReplyRefreshToken, maxPageSize, emptyPages, samePageToken, logBodies. */
    configure(settings) {
      for (const key of Object.keys(settings)) {
        if (!(key in state.settings)) throw new Error(`unknown setting ${key}`);
      }
      Object.assign(state.settings, settings);
      return { ...state.settings };
    },
    /**
     * The next `times` (default 1) requests of `operation` ('*' for any; 'list',
     * 'lookup', 'download', 'delete', 'create', 'update', 'about', 'token',
     * 'revoke', 'userinfo', 'authorize') meet a fault: kind 'status' (default:
     * `status` with `body` 'google' | 'html' | 'empty' | a text | a JSON value,
     * `message` for Google's body), 'slow' (`ms`), 'hold' (until release),
     * 'truncate', 'reset' (`applied` to reset where the reply would go, after
     * the request took effect), 'oversize' (`bytes`, `declare` for a header only).
     */
    fault(spec) {
      state.faults.push({ times: 1, ...spec });
      return null;
    },
    /** Lets every held request go on. */
    release() {
      const held = state.held;
      state.held = [];
      for (const resolve of held) resolve();
      return held.length;
    },
    /** A file in the application data space: name, content (text) or contentBase64, id. */
    addFile({ name, content = '', contentBase64, id, parents = ['appDataFolder'] }) {
      const file = {
        id: id ?? `fake${String(state.nextFile++).padStart(6, '0')}${base64url(randomBytes(12))}`,
        name,
        mimeType: 'application/octet-stream',
        parents,
        trashed: false,
        content: contentBase64 !== undefined ? Buffer.from(contentBase64, 'base64') : Buffer.from(content),
      };
      state.files.push(file);
      return { id: file.id };
    },
    /** Replaces the content of the file of that name, as another device's upload would. */
    setFileContent({ name, content = '', contentBase64 }) {
      const file = state.files.find((entry) => entry.name === name && !entry.trashed);
      if (!file) throw new Error(`no file named ${name}`);
      file.content = contentBase64 !== undefined ? Buffer.from(contentBase64, 'base64') : Buffer.from(content);
      return { id: file.id };
    },
    /** The files in Drive's order: id, name, parents, contentBase64. */
    files() {
      return state.files.map((file) => ({ id: file.id, name: file.name, parents: file.parents, contentBase64: file.content.toString('base64') }));
    },
    /** A refresh token as a sign-in leaves it, and an access token for it. */
    issueTokens() {
      const refreshToken = issueRefreshToken();
      return { refresh_token: refreshToken, access_token: issueAccessToken(refreshToken) };
    },
    /** Every access token issued so far stops working. */
    expireAccessTokens() {
      for (const entry of state.accessTokens.values()) entry.expired = true;
      return null;
    },
    /** Whether a refresh token still works. */
    refreshTokenValid({ refresh_token: refreshToken }) {
      const entry = state.refreshTokens.get(refreshToken);
      return Boolean(entry && !entry.revoked);
    },
    /** The request log: operation, method, path, rawQuery, headers (raw pairs), bodyBase64, status, connection. */
    log() {
      return log.map(({ operation, method, path, rawQuery, headers, body, status, problem, connection }) => ({
        operation, method, path, rawQuery, headers, bodyBase64: body.toString('base64'), status, problem, connection,
      }));
    },
    clearLog() {
      log.length = 0;
      return null;
    },
    /** How many requests of each operation the log holds. */
    counts() {
      const counts = {};
      for (const entry of log) counts[entry.operation] = (counts[entry.operation] ?? 0) + 1;
      return counts;
    },
  };

  const server = createServer((request, response) => {
    handle(request, response).catch((error) => {
      if (!response.headersSent) response.writeHead(500, { 'Content-Type': 'text/plain' });
      response.end(String(error?.stack ?? error));
    });
  });
  server.keepAliveTimeout = 60000;
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    control,
    log,
    clientId: state.clientId,
    clientSecret: state.clientSecret,
    async close() {
      control.release();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
