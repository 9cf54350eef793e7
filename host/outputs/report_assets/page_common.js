// Helpers the host's pages share (the run report, the comparison, the study
// and the fit page); each page's own script follows this one in the same
// element and takes what it needs from NerolaPage.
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
    // The page is built: how many plots it drew, and "ok" unless an error
    // came first.
    function done(plots) {
      statusEl.dataset.plots = String(plots);
      statusEl.dataset.errors = String(errors.length);
      if (!errors.length) statusEl.dataset.state = 'ok';
    }
    window.addEventListener('error', (e) => note(e.message || e));
    window.addEventListener('unhandledrejection', (e) => note(e.reason));
    return { note, done };
  }

  // The page's data, the JSON in element `id`; undefined, with the error
  // noted as `what`'s, when it does not parse.
  function readData(id, what, note) {
    try {
      return JSON.parse(document.getElementById(id).textContent);
    } catch (e) {
      note(what + ': ' + e.message);
      return undefined;
    }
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

  // A fact of the page header: its name above its value, in `holder`.
  function factsIn(holder) {
    return (k, v) => holder.append(el('div', { class: 'fact' }, el('span', { class: 'k' }, k), el('span', { class: 'v' }, v)));
  }

  // Numbers with about `digits` significant digits, thousands grouped; very
  // large and very small ones with an exponent.
  function significant(v, digits) {
    if (v === null || v === undefined || typeof v !== 'number' || !isFinite(v)) return '—';
    const a = Math.abs(v);
    if (a === 0) return '0';
    if (a >= 1e6 || a < 1e-3) return v.toExponential(Math.max(0, digits - 1));
    return v.toLocaleString('en-US', { maximumFractionDigits: Math.max(0, digits - 1 - Math.floor(Math.log10(a))) });
  }

  // A table of `head` and `rows`. A cell is text, { class, text }, or a node:
  // nodes are text to wrap and align left, unless they are numbers
  // (data-number). `rowClass(i)`, if given, classes the rows.
  function table(head, rows, rowClass) {
    const cell = (c) => {
      if (c instanceof Node) return c.dataset && c.dataset.number ? el('td', {}, c) : el('td', { class: 'text' }, c);
      if (c && typeof c === 'object') return el('td', { class: c.class }, c.text);
      return el('td', {}, c);
    };
    return el('table', {}, el('thead', {}, el('tr', {}, head.map((h) => el('th', {}, h)))),
      el('tbody', {}, rows.map((r, i) => el('tr', rowClass ? { class: rowClass(i) } : {}, r.map(cell)))));
  }

  // An axis with its label, in the pages' greys; `extra` adds to it.
  function axis(label, extra = {}) {
    return { label, labelSize: 20, font: '11px system-ui, sans-serif', labelFont: '600 12px system-ui, sans-serif', stroke: '#5f6b7a', grid: { stroke: '#eef1f4' }, ticks: { stroke: '#d5dbe1' }, ...extra };
  }

  // Hooks that mark a plot's box, each time it is drawn, with the series it
  // drew and its ink (for a headless browser), and run `finished` once,
  // when every box given hooks has drawn. uPlot draws after the script's
  // turn, so every box of the page is counted by then.
  function drawWatch(finished) {
    const pending = new Set();
    let over = false;
    const finish = () => {
      if (over) return;
      over = true;
      finished();
    };
    function hooks(box, own = {}) {
      pending.add(box);
      const drawn = new Set();
      return {
        ...own,
        drawSeries: [...(own.drawSeries || []), (u, si) => drawn.add(si)],
        draw: [...(own.draw || []), (u) => {
          box.dataset.drawnSeries = String(drawn.size);
          box.dataset.ink = String(ink(u));
          if (pending.delete(box) && !pending.size) finish();
        }],
      };
    }
    // After the page made its plots: with none to wait for, it is finished.
    function settle() {
      if (!pending.size) finish();
    }
    return { hooks, settle };
  }

  // The plots of a page that builds them all the same way: add() puts a
  // titled box into the section's .plot-grid and keeps `make(box)`, which
  // returns the chart ({ data, opts, height }); draw() makes and draws them
  // once every box is in place, so that each takes its card's width. The
  // chart's options go over `defaults`; `beforeDone` runs when all have
  // drawn, before the status says so.
  function plotSet(status) {
    const plots = [];
    function add(sectionId, id, title, note, expected, make) {
      const grid = document.querySelector(`#${sectionId} .plot-grid`);
      const box = el('div', { class: 'plot', id: `plot-${id}`, 'data-expected-series': String(expected) });
      box.append(el('h3', {}, title));
      if (note) box.append(el('div', { class: 'note' }, note));
      grid.append(box);
      plots.push({ box, make });
    }
    function draw({ defaults = {}, beforeDone } = {}) {
      const watch = drawWatch(() => {
        if (beforeDone) beforeDone();
        status.done(plots.length);
      });
      for (const { box, make } of plots) {
        const chart = make(box);
        const opts = {
          width: Math.max(260, box.clientWidth - 24),
          height: chart.height || 260,
          cursor: { points: { size: 6 } },
          ...defaults,
          ...chart.opts,
        };
        opts.hooks = watch.hooks(box, chart.opts.hooks);
        new uPlot(opts, chart.data, box);
      }
      watch.settle();
    }
    return { add, draw };
  }

  return { errorChannel, readData, el, factsIn, significant, table, axis, ink, drawWatch, plotSet };
})();
