import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './load-page.mjs';

const page = await loadPage();
const { run, window, document } = page;

function addSelect(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  const select = holder.querySelector('select');
  run('enhanceSelect')(select);
  return { select, trigger: select.parentElement.querySelector('.custom-select-trigger') };
}

test('custom selects: labels, choosing, and where the list opens', () => {
  const empty = addSelect('<select id="empty-select"></select>');
  assert.equal(empty.trigger.textContent, 'Select');
  assert.equal(empty.trigger.getAttribute('aria-label'), 'empty select');

  const { select, trigger } = addSelect(`<select id="toolbar-font-size" aria-label="Font size">
    <optgroup label="Small"><option value="12px">12 px</option><option value="14px">14 px</option></optgroup>
    <optgroup label="Large"><option value="24px" selected>24 px</option></optgroup></select>`);
  assert.ok(select.parentElement.classList.contains('custom-select--toolbar-size'));
  assert.equal(trigger.textContent, '24 px');
  let changes = 0;
  select.addEventListener('change', () => { changes += 1; });

  // A list that would run past the bottom edge opens above the trigger, never above 8 px.
  let listHeight = 100;
  Object.defineProperty(window.HTMLElement.prototype, 'offsetHeight', {
    configurable: true,
    get() { return this.classList.contains('custom-select-overlay') ? listHeight : 0; },
  });
  trigger.getBoundingClientRect = () => ({ left: 700, right: 780, top: 600, bottom: 628, width: 80, height: 28 });
  const tops = [];
  for (const height of [100, 200, 900]) {
    listHeight = height;
    run('openCustomSelect')(select);
    tops.push(document.querySelector('.custom-select-overlay').style.top);
  }
  // 628 + 4 + 100 fits above 760; 200 does not, so it opens at 600 − 200 − 4.
  assert.deepEqual(tops, ['632px', '396px', '8px']);
  const overlay = document.querySelector('.custom-select-overlay');
  assert.deepEqual([...overlay.children].map((child) => child.textContent), ['Small', '12 px', '14 px', 'Large', '24 px']);
  assert.equal(overlay.querySelector('[aria-selected="true"]').textContent, '24 px');
  assert.equal(trigger.getAttribute('aria-expanded'), 'true');
  overlay.querySelectorAll('.custom-select-option')[1].click();
  assert.equal(select.value, '14px');
  assert.equal(changes, 1);
  assert.equal(trigger.textContent, '14 px');
  assert.equal(document.querySelector('.custom-select-overlay'), null);
  assert.equal(trigger.getAttribute('aria-expanded'), 'false');

  // Opening a second list closes the first; a disabled select does not open.
  run('openCustomSelect')(select);
  run('openCustomSelect')(empty.select);
  assert.equal(document.querySelectorAll('.custom-select-overlay').length, 1);
  assert.equal(empty.trigger.getAttribute('aria-expanded'), 'true');
  assert.equal(trigger.getAttribute('aria-expanded'), 'false');
  run('closeCustomSelect()');
  select.disabled = true;
  run('refreshCustomSelect')(select);
  assert.equal(trigger.disabled, true);
  run('openCustomSelect')(select);
  assert.equal(document.querySelector('.custom-select-overlay'), null);
});

test('binder width: clamped, stored only when asked', () => {
  document.body.insertAdjacentHTML('beforeend', '<aside id="sidebar"></aside><div id="sidebar-resize-handle"></div>');
  const stored = new Map();
  Object.defineProperty(window, 'localStorage', {
    configurable: true,
    value: { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => stored.set(key, String(value)) },
  });
  const cases = [
    // [window width, requested, persist, expected width, stored]
    [1280, 300.4, true, 300, '300'],
    [1280, 100, true, 192, '192'],
    [1280, 900, false, 560, '192'],
    [1100, 900, true, 560, '560'],
    [800, 900, true, 440, '440'],
    [500, 400, true, 192, '192'],
  ];
  for (const [innerWidth, requested, persist, expected, stored] of cases) {
    window.innerWidth = innerWidth;
    run('setSidebarWidth')(requested, { persist });
    assert.equal(document.getElementById('sidebar').style.width, expected + 'px');
    assert.equal(window.localStorage.getItem('quorvel-sidebar-width'), stored);
    assert.equal(document.getElementById('sidebar-resize-handle').getAttribute('aria-valuemax'), String(Math.max(192, Math.min(560, innerWidth - 360))));
  }
});

test('shortcuts: only a plain lower-case Ctrl+S saves', async () => {
  run('setupKeyboardShortcuts()');
  run('var shortcutSaves = 0; saveStateToStorage = () => { shortcutSaves += 1; return Promise.resolve(false); }');
  const press = (init) => {
    const event = new window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  };
  assert.equal(press({ key: 's', ctrlKey: true }), true);
  assert.equal(press({ key: 's', metaKey: true }), true);
  assert.equal(press({ key: 'S', ctrlKey: true, shiftKey: true }), false);
  assert.equal(press({ key: 'S', ctrlKey: true }), false, 'Caps Lock');
  assert.equal(press({ key: 's' }), false);
  assert.equal(press({ key: 'b', ctrlKey: true }), false, 'Ctrl+B outside the editor is left alone');
  assert.equal(run('shortcutSaves'), 2);
});

test('icon buttons: type, classes, name, tooltip, icon and click', () => {
  let clicks = 0;
  const cases = [
    [{ icon: 'copy', onClick: () => { clicks += 1; } },
      { type: 'button', className: 'icon-button', label: null, tooltip: null, iconClass: 'h-4 w-4' }],
    [{ label: 'Delete <b>x</b>', tooltip: 'Delete', icon: 'trash-2', iconClass: 'h-3 w-3', className: 'icon-button icon-button--danger', type: 'submit' },
      { type: 'submit', className: 'icon-button icon-button--danger responsive-tooltip', label: 'Delete <b>x</b>', tooltip: 'Delete', iconClass: 'h-3 w-3' }],
  ];
  for (const [options, expected] of cases) {
    const button = run('createIconButton')(options);
    assert.deepEqual({
      type: button.type,
      className: button.className,
      label: button.getAttribute('aria-label'),
      tooltip: button.getAttribute('data-tooltip'),
      iconClass: button.querySelector('[data-lucide]').getAttribute('class'),
    }, expected);
    assert.equal(button.children.length, 1);
    assert.equal(button.firstChild.getAttribute('data-lucide'), options.icon);
    assert.equal(button.firstChild.getAttribute('aria-hidden'), 'true');
    assert.equal(button.hasAttribute('title'), false);
    button.click();
  }
  assert.equal(clicks, 1);
});

test('a title turned into a tooltip names an icon-only button, and follows later titles', () => {
  const holder = document.createElement('div');
  holder.innerHTML = `<button id="name-icon" title="Bold (Ctrl+B)"><svg aria-hidden="true"></svg></button>
    <button id="name-labelled" title="Settings" aria-label="Open settings"><svg></svg></button>
    <button id="name-text" title="Corkboard">Corkboard</button>`;
  document.body.appendChild(holder);
  const names = () => ['name-icon', 'name-labelled', 'name-text']
    .map((id) => [document.getElementById(id).getAttribute('aria-label'), document.getElementById(id).getAttribute('data-tooltip')]);
  run('initializeLucide()');
  assert.deepEqual(names(), [['Bold (Ctrl+B)', 'Bold (Ctrl+B)'], ['Open settings', 'Settings'], [null, 'Corkboard']]);
  for (const id of ['name-icon', 'name-labelled']) document.getElementById(id).setAttribute('title', 'Later');
  run('initializeLucide()');
  assert.deepEqual(names(), [['Later', 'Later'], ['Open settings', 'Later'], [null, 'Corkboard']]);
  holder.remove();

  const button = run('createIconButton')({ tooltip: 'Copy', icon: 'copy' });
  assert.equal(button.getAttribute('aria-label'), 'Copy');
});

test('icons: each kind is drawn once and copied, the same as drawing each', () => {
  const { document } = window;
  const lucide = run('lucide');
  const host = document.createElement('div');
  const html = '<i data-lucide="copy" class="h-4 w-4" aria-hidden="true"></i>'
    + '<i data-lucide="trash-2" class="h-4 w-4" aria-hidden="true"></i>'
    + '<i data-lucide="copy" class="h-3 w-3"></i>';
  const reference = document.createElement('div');
  reference.innerHTML = html;
  lucide.createIcons({ root: reference });

  run('initializeLucide()'); // the page's own icons
  let draws = 0;
  window.lucide = { ...lucide, createIcons: (options) => { draws += 1; return lucide.createIcons(options); } };
  try {
    for (let round = 0; round < 3; round += 1) {
      host.innerHTML = html.repeat(20);
      document.body.appendChild(host);
      run('initializeLucide()');
      assert.equal(host.innerHTML, reference.innerHTML.repeat(20));
      host.remove();
    }
  } finally {
    window.lucide = lucide;
  }
  assert.ok(draws <= 3, 'one drawing per kind of placeholder, over all renders: ' + draws);
});
