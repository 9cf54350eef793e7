// Helpers the run report and the study page share; each page's own script
// follows this one in the same element and takes what it needs from
// NerolaPage.
const NerolaPage = (function () {
  'use strict';

  // The page's errors go to its status element (data-state="error", their
  // count and their text), where a headless browser reads them; `also`, if
  // given, is told of each one after that. Uncaught errors and rejections
  // are noted too.
  function errorChannel(statusEl, also) {
    const errors = [];
    function note(message) {
      errors.push(String(message));
      statusEl.dataset.state = 'error';
      statusEl.dataset.errors = String(errors.length);
      statusEl.textContent = errors.join('\n');
      if (also) also(message);
    }
    window.addEventListener('error', (e) => note(e.message || e));
    window.addEventListener('unhandledrejection', (e) => note(e.reason));
    return { errors, note };
  }

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'class') node.className = v;
      else if (k.startsWith('data-')) node.setAttribute(k, v);
      else node[k] = v;
    }
    for (const c of children.flat()) {
      if (c === null || c === undefined) continue;
      node.append(c instanceof Node ? c : document.createTextNode(String(c)));
    }
    return node;
  }

  // Saturated pixels in a plot's drawing area: what was drawn (grid and
  // axes are grey).
  function ink(u) {
    const { left, top, width, height } = u.bbox;
    if (!(width > 0 && height > 0)) return 0;
    const px = u.ctx.getImageData(left, top, width, height).data;
    let n = 0;
    for (let i = 0; i < px.length; i += 4) {
      const r = px[i], g = px[i + 1], b = px[i + 2];
      if (px[i + 3] > 128 && Math.max(r, g, b) - Math.min(r, g, b) > 48) ++n;
    }
    return n;
  }

  return { errorChannel, el, ink };
})();
