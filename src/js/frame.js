// Page frame and shared controls: loading overlay, icons and tooltips,
// custom selects, the binder width handle and the global shortcuts.
(() => {
  'use strict';

  const SIDEBAR_WIDTH_STORAGE_KEY = 'quorvel-sidebar-width';
  const SIDEBAR_MIN_WIDTH = 192;
  const SIDEBAR_MAX_WIDTH = 560;
  // The pane's width in the stylesheet (16 rem), which it shows until resized.
  const SIDEBAR_DEFAULT_WIDTH = 256;

  let activeCustomSelect = null;

  // ---- Loading overlay -------------------------------------------------------

  function setAppLoading(isLoading, message = 'Loading…') {
    const overlay = document.getElementById('app-loading');
    const text = document.getElementById('app-loading-text');
    if (text) text.textContent = message;
    if (!overlay) return;
    overlay.style.display = isLoading ? 'flex' : 'none';
  }

  async function runWithAppLoading(message, work) {
    setAppLoading(true, message);
    try {
      // Let the overlay paint before synchronous rendering or I/O starts.
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      return await work();
    } finally {
      setAppLoading(false);
    }
  }

  // Keeps the writer from editing while a book switch or a close is running.
  function setPageInert(isInert) {
    if (isInert) document.body.setAttribute('inert', '');
    else document.body.removeAttribute('inert');
  }

  // ---- Icons and tooltips ----------------------------------------------------

  // A button that shows one icon: its type, classes, accessible name, tooltip
  // (data-tooltip, shown by the responsive-tooltip rules), the icon's
  // placeholder for initializeLucide, and its click handler.
  function createIconButton({
    label = '', tooltip = '', icon, iconClass = 'h-4 w-4', className = 'icon-button', onClick = null, type = 'button',
  }) {
    const button = document.createElement('button');
    button.type = type;
    button.className = className;
    // The tooltip is not read out, so it names a button that has no label.
    if (label || tooltip) button.setAttribute('aria-label', label || tooltip);
    if (tooltip) {
      button.setAttribute('data-tooltip', tooltip);
      button.classList.add('responsive-tooltip');
    }
    const placeholder = createIconPlaceholder(icon, iconClass);
    placeholder.setAttribute('aria-hidden', 'true');
    button.appendChild(placeholder);
    if (onClick) button.addEventListener('click', onClick);
    return button;
  }

  const drawnIcons = new Map();
  // Buttons whose accessible name came from their title, so a later title
  // renames them too.
  const namedByTitle = new WeakSet();

  // A title moved into a tooltip is no longer read out, so it becomes the
  // name of a button that has neither a label nor text of its own.
  function nameButtonByTitle(button, title) {
    if (namedByTitle.has(button)) {
      button.setAttribute('aria-label', title);
      return;
    }
    if (button.hasAttribute('aria-label') || button.hasAttribute('aria-labelledby') || button.textContent.trim()) return;
    button.setAttribute('aria-label', title);
    namedByTitle.add(button);
  }

  function initializeLucide() {
    if (typeof lucide !== 'undefined' && lucide && typeof lucide.createIcons === 'function') {
      // Drawn icons keep their data-lucide name; only placeholders are drawn,
      // so a large library does not redraw every icon on each render.
      // Each kind of placeholder is drawn once; later ones get a copy.
      for (const placeholder of document.querySelectorAll('[data-lucide]:not(svg)')) {
        const key = placeholder.outerHTML;
        let drawn = drawnIcons.get(key);
        if (!drawn) {
          const slot = document.createElement('span');
          slot.appendChild(placeholder.cloneNode(false));
          lucide.createIcons({ root: slot });
          drawn = slot.firstChild;
          drawnIcons.set(key, drawn);
        }
        placeholder.replaceWith(drawn.cloneNode(true));
      }
    }
    for (const button of document.querySelectorAll('button[title]')) {
      const title = button.getAttribute('title');
      button.removeAttribute('title');
      if (!title) continue;
      button.setAttribute('data-tooltip', title);
      nameButtonByTitle(button, title);
      button.classList.add('responsive-tooltip');
      if (button.closest('#top-nav')) button.classList.add('responsive-tooltip--below');
    }
  }

  // One tooltip for the whole page, placed by script: above its control (the
  // --below controls below it), flipped when that side has no room and moved
  // along so that it lies wholly inside the window. It is a child of the body
  // above every pane, so no control and no clipping box can cover it, and a
  // hidden one takes no room.
  const TOOLTIP_OWNERS = '.responsive-tooltip, .library-tooltip, .truncation-tooltip';
  const TOOLTIP_MARGIN = 8;
  let floatingTooltip = null;
  let tooltipOwner = null;
  // How the tooltip was shown: 'pointer' or 'focus'.
  let tooltipReason = null;
  // The pointer's last position: from every pointerover and, while a tooltip
  // is shown, every move; null once it leaves the window.
  let tooltipPointer = null;
  let tooltipCheck = 0;

  function rootFontSize() {
    return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  }

  function isTruncated(element) {
    const truncated = element.scrollWidth > element.clientWidth;
    element.setAttribute('data-truncated', truncated ? 'true' : 'false');
    return truncated;
  }

  function showFloatingTooltip(owner, reason) {
    const text = owner.getAttribute('data-tooltip') || '';
    const truncation = owner.classList.contains('truncation-tooltip');
    // A control whose menu is open would have the tooltip cover the menu.
    const menuOpen = owner.hasAttribute('aria-haspopup') && owner.getAttribute('aria-expanded') === 'true';
    if (!owner.isConnected || !text || menuOpen || (truncation && !isTruncated(owner))) {
      hideFloatingTooltip();
      return;
    }
    if (!floatingTooltip) {
      floatingTooltip = document.createElement('div');
      floatingTooltip.className = 'floating-tooltip';
      floatingTooltip.setAttribute('role', 'tooltip');
      document.body.appendChild(floatingTooltip);
    }
    tooltipOwner = owner;
    tooltipReason = reason;
    watchTooltipOwner();
    floatingTooltip.textContent = text;
    floatingTooltip.classList.toggle('floating-tooltip--label', truncation);
    floatingTooltip.hidden = false;
    const box = owner.getBoundingClientRect();
    const width = floatingTooltip.offsetWidth;
    const height = floatingTooltip.offsetHeight;
    const gap = (truncation ? 0.35 : 0.45) * rootFontSize();
    const above = box.top - gap - height;
    const below = box.bottom + gap;
    const fitsAbove = above >= TOOLTIP_MARGIN;
    const fitsBelow = below + height <= window.innerHeight - TOOLTIP_MARGIN;
    const wantsBelow = owner.classList.contains('responsive-tooltip--below') || owner.classList.contains('library-tooltip--below');
    let top = (wantsBelow ? fitsBelow || !fitsAbove : !fitsAbove && fitsBelow) ? below : above;
    top = Math.min(Math.max(TOOLTIP_MARGIN, top), window.innerHeight - height - TOOLTIP_MARGIN);
    const centred = box.left + box.width / 2 - width / 2;
    const left = Math.max(TOOLTIP_MARGIN, Math.min(centred, window.innerWidth - width - TOOLTIP_MARGIN));
    floatingTooltip.style.left = left + 'px';
    floatingTooltip.style.top = top + 'px';
  }

  function hideFloatingTooltip() {
    tooltipOwner = null;
    tooltipReason = null;
    unwatchTooltipOwner();
    if (floatingTooltip) floatingTooltip.hidden = true;
  }

  // A control can be removed or hidden under a resting pointer (a filter
  // redraws its list) without any pointer event. While a tooltip is shown,
  // the changes of one task are followed by one check in a task of its own
  // (a frame callback may wait for the next input when nothing else asks
  // for drawing); nothing runs while no tooltip is shown.
  const tooltipWatcher = new MutationObserver((records) => {
    if (tooltipCheck || !records.some((record) => !floatingTooltip.contains(record.target))) return;
    tooltipCheck = setTimeout(checkTooltipOwner, 0);
  });
  let watchingTooltip = false;

  function trackTooltipPointer(event) {
    tooltipPointer = { x: event.clientX, y: event.clientY };
  }

  function watchTooltipOwner() {
    if (watchingTooltip) return;
    watchingTooltip = true;
    tooltipWatcher.observe(document.body, {
      childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'hidden', 'style'],
    });
    document.addEventListener('pointermove', trackTooltipPointer, { passive: true });
  }

  function unwatchTooltipOwner() {
    if (!watchingTooltip) return;
    watchingTooltip = false;
    tooltipWatcher.disconnect();
    document.removeEventListener('pointermove', trackTooltipPointer);
    clearTimeout(tooltipCheck);
    tooltipCheck = 0;
  }

  // The tooltip stays while its control is drawn and under the pointer, or
  // keeps the keyboard focus it was shown for; otherwise it goes to the
  // control now under the pointer, if any.
  function checkTooltipOwner() {
    tooltipCheck = 0;
    const owner = tooltipOwner;
    if (!owner) return;
    const drawn = owner.isConnected && owner.getClientRects().length > 0;
    const hovered = tooltipPointer ? tooltipOwnerOf(document.elementFromPoint(tooltipPointer.x, tooltipPointer.y)) : null;
    const focused = tooltipReason === 'focus' && owner.contains(document.activeElement);
    if (drawn && (hovered === owner || focused)) return;
    if (hovered) showFloatingTooltip(hovered, 'pointer');
    else hideFloatingTooltip();
  }

  function tooltipOwnerOf(target) {
    return target instanceof Element ? target.closest(TOOLTIP_OWNERS) : null;
  }

  // One listener of each kind serves every tooltip, those drawn later included.
  document.addEventListener('pointerover', (event) => {
    trackTooltipPointer(event);
    const owner = tooltipOwnerOf(event.target);
    if (owner === tooltipOwner) return;
    if (owner) showFloatingTooltip(owner, 'pointer');
    else hideFloatingTooltip();
  });
  document.addEventListener('pointerout', (event) => {
    // Leaving the window: no control lies under the pointer any more.
    if (!event.relatedTarget) tooltipPointer = null;
    if (tooltipOwner && !(event.relatedTarget instanceof Node && tooltipOwner.contains(event.relatedTarget))) {
      hideFloatingTooltip();
    }
  });
  document.addEventListener('focusin', (event) => {
    const owner = tooltipOwnerOf(event.target);
    if (owner && owner.matches(':focus-visible')) showFloatingTooltip(owner, 'focus');
  });
  document.addEventListener('focusout', hideFloatingTooltip);
  // A press or a scroll moves or replaces what the tooltip points at.
  document.addEventListener('pointerdown', hideFloatingTooltip, true);
  document.addEventListener('scroll', hideFloatingTooltip, true);

  // A label's tooltip shows its full text, and only while the label is cut off.
  function enableTruncationTooltip(element, text) {
    if (!element) return;
    element.classList.add('truncation-tooltip');
    element.setAttribute('data-tooltip', text);
    requestAnimationFrame(() => isTruncated(element));
  }

  // ---- Custom selects --------------------------------------------------------

  const CUSTOM_SELECT_MODIFIERS = {
    'toolbar-font-family': 'custom-select--toolbar-font',
    'toolbar-font-size': 'custom-select--toolbar-size',
    'toolbar-line-height': 'custom-select--toolbar-line-height',
    'inspector-status': 'custom-select--inspector-status',
  };

  function initializeCustomSelects() {
    for (const select of document.querySelectorAll('select')) enhanceSelect(select);
    document.addEventListener('click', (event) => {
      const target = event.target;
      const inside = (selector) => target instanceof Element && target.closest(selector);
      if (!inside('.custom-select') && !inside('.custom-select-overlay')) closeCustomSelect();
      if (!inside('#binder-add-menu-control')) closeBinderAddMenu();
    });
    document.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return;
      closeCustomSelect();
      closeBinderAddMenu();
    });
  }

  function getCustomSelectTrigger(select) {
    const wrapper = select && select.parentElement;
    if (!wrapper || !wrapper.classList.contains('custom-select')) return null;
    return wrapper.querySelector(':scope > .custom-select-trigger');
  }

  function enhanceSelect(select) {
    if (!select || (select.parentElement && select.parentElement.classList.contains('custom-select'))) return;
    const wrapper = document.createElement('div');
    wrapper.className = 'custom-select';
    const modifier = CUSTOM_SELECT_MODIFIERS[select.id];
    if (modifier) wrapper.classList.add(modifier);
    select.parentNode.insertBefore(wrapper, select);
    wrapper.appendChild(select);
    select.classList.add('custom-select-native');

    const trigger = document.createElement('button');
    trigger.type = 'button';
    trigger.className = 'custom-select-trigger';
    trigger.setAttribute('aria-haspopup', 'listbox');
    trigger.setAttribute('aria-expanded', 'false');
    trigger.setAttribute('aria-label', select.getAttribute('aria-label') || select.id.replace(/-/g, ' '));
    if (select.id === 'inspector-status') {
      const slot = document.createElement('span');
      slot.className = 'custom-select-status-slot';
      trigger.appendChild(slot);
    } else if (select.dataset.selectIcon) {
      const slot = document.createElement('span');
      slot.className = 'custom-select-icon';
      trigger.appendChild(slot);
    }
    const label = document.createElement('span');
    label.className = 'custom-select-label';
    trigger.appendChild(label);
    wrapper.appendChild(trigger);

    // A pointer press opens at once; the click that follows it must not
    // close the list again. Clicks without a pointer (keyboard, assistive
    // technology) toggle.
    trigger.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      trigger.focus({ preventScroll: true });
      toggleCustomSelect(select);
    });
    trigger.addEventListener('click', (event) => {
      if (event.detail !== 0) return;
      toggleCustomSelect(select);
    });
    trigger.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown') {
        event.preventDefault();
        openCustomSelect(select);
      }
    });
    select.addEventListener('change', () => refreshCustomSelect(select));
    refreshCustomSelect(select);
  }

  function createLineHeightSelectIcon() {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('width', '24');
    svg.setAttribute('height', '24');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('class', 'h-4 w-4');
    const path = document.createElementNS(ns, 'path');
    path.setAttribute('fill', 'currentColor');
    path.setAttribute('d', 'M6 2 2.5 6H5v12H2.5L6 22l3.5-4H7V6h2.5L6 2zm5 3h11v2H11V5zm0 6h11v2H11v-2zm0 6h11v2H11v-2z');
    svg.appendChild(path);
    return svg;
  }

  function refreshCustomSelect(select) {
    const trigger = getCustomSelectTrigger(select);
    if (!trigger) return;
    const selected = select.selectedIndex >= 0 ? select.options[select.selectedIndex] : null;
    const source = selected || select.options[0] || null;
    const text = (source && source.textContent.trim()) || 'Select';
    const label = trigger.querySelector('.custom-select-label');
    if (label) label.textContent = text;
    if (select.id === 'inspector-status') {
      const slot = trigger.querySelector('.custom-select-status-slot');
      if (slot) slot.replaceChildren(createDocumentStatusIcon(select.value));
    } else if (select.dataset.selectIcon) {
      const slot = trigger.querySelector('.custom-select-icon');
      if (slot) {
        if (select.dataset.selectIcon === 'line-height') {
          slot.replaceChildren(createLineHeightSelectIcon());
        } else {
          slot.replaceChildren(createIconPlaceholder(select.dataset.selectIcon, 'h-4 w-4'));
          if (typeof lucide !== 'undefined' && lucide) lucide.createIcons({ root: slot });
        }
      }
    }
    trigger.disabled = select.disabled;
    if (label) {
      label.style.fontFamily = select.id === 'toolbar-font-family' && select.value
        ? "'" + select.value + "', sans-serif"
        : '';
    }
  }

  function openCustomSelect(select) {
    if (!select || select.disabled) return;
    const trigger = getCustomSelectTrigger(select);
    if (!trigger) return;
    closeCustomSelect();

    const overlay = document.createElement('div');
    overlay.className = 'custom-select-overlay';
    overlay.setAttribute('role', 'listbox');
    overlay.setAttribute('aria-label', trigger.getAttribute('aria-label') || '');
    let caption = null;
    for (const option of Array.from(select.options)) {
      const group = option.parentElement && option.parentElement.tagName === 'OPTGROUP'
        ? option.parentElement.label
        : null;
      if (group && group !== caption) {
        const row = document.createElement('div');
        row.className = 'custom-select-group-label';
        row.textContent = group;
        overlay.appendChild(row);
      }
      caption = group;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'custom-select-option';
      button.setAttribute('role', 'option');
      button.setAttribute('aria-selected', option.selected ? 'true' : 'false');
      button.disabled = option.disabled;
      if (select.id === 'inspector-status') button.appendChild(createDocumentStatusIcon(option.value));
      const text = document.createElement('span');
      text.textContent = option.textContent;
      if (select.id === 'toolbar-font-family') text.style.fontFamily = "'" + option.value + "', sans-serif";
      button.appendChild(text);
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        select.value = option.value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
        refreshCustomSelect(select);
        closeCustomSelect();
        trigger.focus({ preventScroll: true });
      });
      overlay.appendChild(button);
    }
    document.body.appendChild(overlay);

    const box = trigger.getBoundingClientRect();
    const floor = select.id === 'toolbar-font-family' ? 220 : 160;
    overlay.style.minWidth = Math.max(box.width, floor) + 'px';
    const width = overlay.offsetWidth;
    const height = overlay.offsetHeight;
    let top = box.bottom + 4;
    if (top + height > window.innerHeight - 8) top = Math.max(8, box.top - height - 4);
    overlay.style.left = Math.min(box.left, window.innerWidth - width - 8) + 'px';
    overlay.style.top = top + 'px';

    trigger.setAttribute('aria-expanded', 'true');
    activeCustomSelect = select;
  }

  function closeCustomSelect() {
    for (const overlay of document.querySelectorAll('.custom-select-overlay')) overlay.remove();
    const trigger = activeCustomSelect ? getCustomSelectTrigger(activeCustomSelect) : null;
    if (trigger) trigger.setAttribute('aria-expanded', 'false');
    activeCustomSelect = null;
  }

  function toggleCustomSelect(select) {
    if (activeCustomSelect === select) closeCustomSelect();
    else openCustomSelect(select);
  }

  // ---- Binder width ----------------------------------------------------------

  function getSidebarMaximumWidth() {
    return Math.max(SIDEBAR_MIN_WIDTH, Math.min(SIDEBAR_MAX_WIDTH, window.innerWidth - 360));
  }

  function setSidebarWidth(width, { persist = true } = {}) {
    const sidebar = document.getElementById('sidebar');
    const handle = document.getElementById('sidebar-resize-handle');
    if (!sidebar || !handle) return;
    const maximum = getSidebarMaximumWidth();
    const clamped = Math.round(Math.min(maximum, Math.max(SIDEBAR_MIN_WIDTH, Number(width) || 0)));
    sidebar.style.width = clamped + 'px';
    handle.setAttribute('aria-valuemin', String(SIDEBAR_MIN_WIDTH));
    handle.setAttribute('aria-valuemax', String(maximum));
    handle.setAttribute('aria-valuenow', String(clamped));
    if (persist) {
      try {
        localStorage.setItem(SIDEBAR_WIDTH_STORAGE_KEY, String(clamped));
      } catch {
        // Without web storage the width lasts as long as the page.
      }
    }
  }

  function initializeSidebarResize() {
    const sidebar = document.getElementById('sidebar');
    const handle = document.getElementById('sidebar-resize-handle');
    if (!sidebar || !handle || handle.dataset.initialized) return;
    handle.dataset.initialized = 'true';

    let stored = NaN;
    try {
      const raw = localStorage.getItem(SIDEBAR_WIDTH_STORAGE_KEY);
      if (raw !== null) stored = Number(raw);
    } catch {
      stored = NaN;
    }
    // At start-up the library hides the pane, so its rendered width is 0; the
    // stylesheet's width is what it will show. Reading it from the page would
    // force the first style pass before the library is even asked for.
    const initial = Number.isFinite(stored) && stored > 0 ? stored : SIDEBAR_DEFAULT_WIDTH;
    setSidebarWidth(initial, { persist: false });

    handle.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || window.innerWidth < 770) return;
      event.preventDefault();
      handle.setPointerCapture(event.pointerId);
      document.body.classList.add('is-resizing-sidebar');
      const move = (moveEvent) => setSidebarWidth(moveEvent.clientX);
      const end = () => {
        document.body.classList.remove('is-resizing-sidebar');
        handle.removeEventListener('pointermove', move);
        handle.removeEventListener('pointerup', end);
        handle.removeEventListener('pointercancel', end);
      };
      handle.addEventListener('pointermove', move);
      handle.addEventListener('pointerup', end);
      handle.addEventListener('pointercancel', end);
    });

    handle.addEventListener('keydown', (event) => {
      if (window.innerWidth < 770) return;
      // The inline width is where a running size transition ends, so quick
      // repeated presses each add a full step.
      const current = parseFloat(sidebar.style.width) || sidebar.getBoundingClientRect().width;
      let next = null;
      if (event.key === 'ArrowLeft') next = current - 16;
      else if (event.key === 'ArrowRight') next = current + 16;
      else if (event.key === 'Home') next = SIDEBAR_MIN_WIDTH;
      else if (event.key === 'End') next = getSidebarMaximumWidth();
      if (next === null) return;
      event.preventDefault();
      setSidebarWidth(next);
    });
  }

  // ---- Keyboard shortcuts ----------------------------------------------------

  function setupKeyboardShortcuts() {
    document.addEventListener('keydown', (event) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      const key = event.key;
      if (key === 's') {
        event.preventDefault();
        saveStateToStorage();
        return;
      }
      if (event.shiftKey && typeof key === 'string' && key.toLowerCase() === 'f') {
        event.preventDefault();
        toggleFocusMode();
      }
    });
  }

  Object.assign(window, {
    setAppLoading, runWithAppLoading, setPageInert, createIconButton, initializeLucide, enableTruncationTooltip,
    initializeCustomSelects, enhanceSelect, refreshCustomSelect, openCustomSelect,
    closeCustomSelect, setSidebarWidth, initializeSidebarResize, setupKeyboardShortcuts,
  });
})();
