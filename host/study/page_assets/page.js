// Builds the study page from the study's data (the JSON in #study-data):
// header facts, tables of the factors, outputs and failed samples, and the
// plots (histograms with distribution functions, Sobol bars with their
// intervals, Morris mu*-sigma, outputs against factors). When every plot has
// been drawn it marks #study-status with data-state="ok" (or "error" with
// the messages), and each plot with what it drew, so a headless browser can
// check the page.
(function () {
  'use strict';

  const { el, ink } = NerolaPage;
  const statusEl = document.getElementById('study-status');
  const { errors, note: noteError } = NerolaPage.errorChannel(statusEl);

  function fmt(v, digits = 3) {
    if (v === null || v === undefined || typeof v !== 'number' || !isFinite(v)) return '—';
    const a = Math.abs(v);
    if (a === 0) return '0';
    if (a >= 1e6 || a < 1e-3) return v.toExponential(Math.max(0, digits - 1));
    return v.toLocaleString('en-US', { maximumFractionDigits: Math.max(0, digits - 1 - Math.floor(Math.log10(a))) });
  }
  function table(head, rows) {
    return el('table', {}, el('thead', {}, el('tr', {}, head.map((h) => el('th', {}, h)))),
      el('tbody', {}, rows.map((r) => el('tr', {}, r.map((c) => (c instanceof Node ? el('td', { class: 'text' }, c) : el('td', {}, c)))))));
  }

  let data;
  try {
    data = JSON.parse(document.getElementById('study-data').textContent);
  } catch (e) {
    noteError('study data: ' + e.message);
    return;
  }
  const factors = data.factors || [];
  const outputs = data.outputs || [];
  const tableData = data.table || { factors: [], outputs: [], status: [] };
  const runs = data.runs || {};
  const timing = data.timing || {};
  const PALETTE = ['#0f7c8a', '#d1495b', '#e8a33d', '#4263eb', '#5c9e3e', '#8d5fd3'];
  const LIMIT = '#b3261e';

  // ------------------------------------------------------------ header and tables
  function buildHeader() {
    document.getElementById('title').textContent = `${String(data.method || '').toUpperCase()} study`;
    document.getElementById('subtitle').textContent = `${String(data.file || '').split('/').pop()} over ${data.description === 'default' ? 'the default plant' : String(data.description || '').split('/').pop()} (experiments: ${data.experiments})`;
    const facts = document.getElementById('facts');
    const fact = (k, v) => facts.append(el('div', { class: 'fact' }, el('span', { class: 'k' }, k), el('span', { class: 'v' }, v)));
    fact('Samples', `${runs.finished} of ${runs.samples}`);
    fact('Completed runs', String(runs.ok));
    fact('Failed', String((runs.failed || 0) + (runs.crashed || 0)));
    fact('Wall time', `${fmt(timing.wall_seconds, 3)} s`);
    fact('Runs per second', fmt(timing.runs_per_second, 3));
    fact('Workers', String(timing.workers));
    fact('Seed', String(data.seed));
    const notices = document.getElementById('notices');
    if (runs.complete === false) notices.append(el('div', { class: 'notice bad' }, `The study stopped before every sample ran: ${runs.finished} of ${runs.samples} have results (nerola study --resume continues it).`));
    if ((runs.failed || 0) + (runs.crashed || 0) > 0) notices.append(el('div', { class: 'notice' }, `${runs.failed} runs failed and ${runs.crashed} crashed; they are listed below and left out of every statistic (whole Sobol blocks and Morris trajectories with them).`));
  }

  function buildTables() {
    const range = (f) => {
      if (f.levels) return `levels ${f.levels.map((x) => fmt(x, 4)).join(', ')}`;
      const parts = [];
      if (f.mean !== undefined) parts.push(`mean ${fmt(f.mean, 4)}, sd ${fmt(f.sd, 4)}`);
      if (f.mode !== undefined) parts.push(`mode ${fmt(f.mode, 4)}`);
      if (f.min !== null || f.max !== null) parts.push(`[${fmt(f.min, 4)}, ${fmt(f.max, 4)}]`);
      return parts.join('; ');
    };
    document.getElementById('factors-table').append(table(['Factor', 'Sets', 'Distribution', 'Range'],
      factors.map((f) => [f.name, el('span', {}, (f.targets || []).join(', ')), f.distribution, range(f)])));
    const dist = data.distribution || [];
    document.getElementById('outputs-table').append(table(
      ['Output', 'Runs', 'Mean', 'sd', '5 %', '50 %', '95 %', 'Limit', 'P(exceeded)', 'Interval'],
      outputs.map((o, i) => {
        const d = dist[i] || {};
        const q = d.quantiles || {};
        const e = d.exceedance;
        const limit = [o.min !== undefined ? `≥ ${o.min}` : '', o.max !== undefined ? `≤ ${o.max}` : ''].filter((x) => x).join(', ');
        return [o.label || o.name, String(d.n), fmt(d.mean, 4), fmt(d.sd, 3), fmt(q['0.05'], 4), fmt(q['0.50'], 4), fmt(q['0.95'], 4),
          limit || '—', e ? fmt(e.probability, 3) : '—', e ? `${fmt(e.low, 2)} – ${fmt(e.high, 2)}` : '—'];
      })));
    const failures = data.failures || [];
    const holder = document.getElementById('failures-table');
    if (!failures.length) holder.append(el('p', { class: 'lead' }, 'Every run completed.'));
    else holder.append(table(['Sample', 'Status', ...factors.map((f) => f.name), 'Message'],
      failures.map((f) => [String(f.sample), f.status, ...f.values.map((v) => fmt(v, 4)), el('span', {}, f.message)])));
  }

  // ------------------------------------------------------------ plots
  const plots = [];
  // A plot box in section `sectionId`; `make(box)` builds its uPlot later.
  function addPlot(sectionId, id, title, note, expected, make) {
    const grid = document.querySelector(`#${sectionId} .plot-grid`);
    const box = el('div', { class: 'plot', id: `plot-${id}`, 'data-expected-series': String(expected) });
    box.append(el('h3', {}, title));
    if (note) box.append(el('div', { class: 'note' }, note));
    grid.append(box);
    plots.push({ box, make });
  }
  const axis = (label) => ({ label, labelSize: 20, font: '11px system-ui, sans-serif', labelFont: '600 12px system-ui, sans-serif', stroke: '#5f6b7a', grid: { stroke: '#eef1f4' }, ticks: { stroke: '#d5dbe1' } });
  const finite = (v) => typeof v === 'number' && isFinite(v);

  function histogramPlots() {
    outputs.forEach((o, i) => {
      const values = (tableData.outputs[i] || []).filter(finite).sort((a, b) => a - b);
      if (!values.length) return;
      const lo = values[0], hi = values[values.length - 1];
      const bins = Math.max(5, Math.min(40, Math.round(Math.sqrt(values.length))));
      const width = hi > lo ? (hi - lo) / bins : 1;
      const centres = [], counts = [], cdf = [];
      for (let b = 0; b < bins; ++b) {
        centres.push(lo + (b + 0.5) * width);
        counts.push(0);
      }
      for (const v of values) counts[Math.min(bins - 1, Math.floor((v - lo) / width))]++;
      let sum = 0;
      for (const c of counts) cdf.push((sum += c) / values.length);
      const limits = [o.min, o.max].filter((x) => x !== undefined);
      addPlot('distributions', `hist-${i}`, o.label || o.name, `${values.length} runs`, 2, (box) => ({
        data: [centres, counts, cdf],
        opts: {
          scales: { x: { time: false, range: (u, a, b) => [Math.min(a - width, ...limits), Math.max(b + width, ...limits)] }, y: {}, p: { range: [0, 1] } },
          axes: [axis(o.name), axis('runs'), { ...axis('fraction below'), scale: 'p', side: 1, grid: { show: false } }],
          series: [{}, { label: 'runs', stroke: PALETTE[0], fill: PALETTE[0] + '99', paths: uPlot.paths.bars({ size: [0.95, 100] }) },
            { label: 'distribution function', stroke: PALETTE[1], width: 2, scale: 'p' }],
          hooks: { draw: [(u) => drawLimits(u, limits)] },
        },
      }));
    });
  }
  function drawLimits(u, limits) {
    const ctx = u.ctx;
    ctx.save();
    ctx.strokeStyle = LIMIT;
    ctx.setLineDash([6, 5]);
    ctx.lineWidth = 2;
    for (const l of limits) {
      const x = u.valToPos(l, 'x', true);
      ctx.beginPath();
      ctx.moveTo(x, u.bbox.top);
      ctx.lineTo(x, u.bbox.top + u.bbox.height);
      ctx.stroke();
    }
    ctx.restore();
  }

  function scatterPlots() {
    outputs.forEach((o, i) => {
      const correlations = ((data.correlations || [])[i] || {}).factors || [];
      factors.forEach((f, j) => {
        const pairs = [];
        const xs = tableData.factors[j] || [], ys = tableData.outputs[i] || [];
        for (let s = 0; s < xs.length; ++s) if (finite(xs[s]) && finite(ys[s])) pairs.push([xs[s], ys[s]]);
        if (!pairs.length) return;
        pairs.sort((a, b) => a[0] - b[0]);
        const c = correlations[j] || {};
        addPlot('scatter', `scatter-${i}-${j}`, `${o.label || o.name} against ${f.name}`, `r ${fmt(c.pearson, 2)}, ρ ${fmt(c.spearman, 2)}`, 1, () => ({
          data: [pairs.map((p) => p[0]), pairs.map((p) => p[1])],
          height: 200,
          opts: {
            scales: { x: { time: false } },
            axes: [axis(f.name), axis('')],
            series: [{}, { label: o.name, stroke: PALETTE[3], paths: () => null, points: { show: true, space: 0, size: 4, fill: PALETTE[3] } }],
            legend: { show: false },
          },
        }));
      });
    });
  }

  function sobolPlots() {
    const sobol = data.sobol;
    if (!sobol) {
      document.getElementById('sobol').remove();
      return;
    }
    document.querySelector('#sobol .lead').textContent = `First-order (S1) and total (ST) indices over N = ${sobol.base_samples} base samples, with ${Math.round(sobol.confidence * 100)} % bootstrap intervals (${sobol.bootstrap} resamples).`;
    sobol.outputs.forEach((s, i) => {
      const k = s.factors.length;
      const x = [], s1 = [], st = [], low = [], high = [];
      s.factors.forEach((f, j) => {
        x.push(j - 0.17, j + 0.17);
        s1.push(f.S1, null);
        st.push(null, f.ST);
        low.push(f.S1_low, f.ST_low);
        high.push(f.S1_high, f.ST_high);
      });
      const note = `${s.blocks_used} blocks` + (s.blocks_dropped ? `, ${s.blocks_dropped} left out (failed runs)` : '');
      addPlot('sobol', `sobol-${i}`, (outputs[i] || {}).label || s.output, note, 2, () => ({
        data: [x, s1, st],
        opts: {
          scales: { x: { time: false, range: [-0.6, k - 0.4] }, y: { range: (u, a, b) => [Math.min(0, a, ...low.filter(finite)), Math.max(1, b, ...high.filter(finite))] } },
          axes: [{ ...axis('factor'), splits: () => s.factors.map((f, j) => j), values: (u, splits) => splits.map((v) => (s.factors[v] || {}).factor || '') }, axis('index')],
          series: [{}, { label: 'S1', stroke: PALETTE[0], fill: PALETTE[0] + 'cc', paths: uPlot.paths.bars({ size: [0.3, 60] }) },
            { label: 'ST', stroke: PALETTE[2], fill: PALETTE[2] + 'cc', paths: uPlot.paths.bars({ size: [0.3, 60] }) }],
          hooks: { draw: [(u) => {
            const ctx = u.ctx;
            ctx.save();
            ctx.strokeStyle = '#1f2933';
            ctx.lineWidth = 1.5;
            x.forEach((xv, t) => {
              if (!finite(low[t]) || !finite(high[t])) return;
              const px = u.valToPos(xv, 'x', true), y0 = u.valToPos(low[t], 'y', true), y1 = u.valToPos(high[t], 'y', true);
              ctx.beginPath();
              ctx.moveTo(px, y0); ctx.lineTo(px, y1);
              ctx.moveTo(px - 4, y0); ctx.lineTo(px + 4, y0);
              ctx.moveTo(px - 4, y1); ctx.lineTo(px + 4, y1);
              ctx.stroke();
            });
            ctx.restore();
          }] },
        },
      }));
    });
  }

  function morrisPlots() {
    const morris = data.morris;
    if (!morris) {
      document.getElementById('morris').remove();
      return;
    }
    morris.outputs.forEach((m, i) => {
      const points = m.factors.filter((f) => finite(f.mu_star) && finite(f.sigma)).sort((a, b) => a.mu_star - b.mu_star);
      if (!points.length) return;
      const note = `${m.trajectories_used} trajectories` + (m.trajectories_dropped ? `, ${m.trajectories_dropped} left out (failed runs)` : '');
      addPlot('morris', `morris-${i}`, (outputs[i] || {}).label || m.output, note, 1, () => ({
        data: [points.map((p) => p.mu_star), points.map((p) => p.sigma)],
        opts: {
          scales: { x: { time: false, range: (u, a, b) => [0, b * 1.15 || 1] }, y: { range: (u, a, b) => [0, b * 1.15 || 1] } },
          axes: [axis('μ*'), axis('σ')],
          series: [{}, { label: 'factors', stroke: PALETTE[1], paths: () => null, points: { show: true, space: 0, size: 8, fill: PALETTE[1] } }],
          legend: { show: false },
          hooks: { draw: [(u) => {
            const ctx = u.ctx;
            ctx.save();
            ctx.fillStyle = '#1f2933';
            ctx.font = `${12 * devicePixelRatio}px system-ui, sans-serif`;
            points.forEach((p) => ctx.fillText(p.factor, u.valToPos(p.mu_star, 'x', true) + 6, u.valToPos(p.sigma, 'y', true) - 6));
            ctx.restore();
          }] },
        },
      }));
    });
  }


  function drawAll() {
    const pending = new Set(plots.map((p) => p.box));
    const finish = () => {
      statusEl.dataset.plots = String(plots.length);
      statusEl.dataset.errors = String(errors.length);
      if (!errors.length) statusEl.dataset.state = 'ok';
    };
    if (!plots.length) finish();
    for (const { box, make } of plots) {
      const chart = make(box);
      const drawn = new Set();
      const hooks = chart.opts.hooks || {};
      const opts = {
        width: Math.max(260, box.clientWidth - 24),
        height: chart.height || 260,
        cursor: { points: { size: 6 } },
        ...chart.opts,
        hooks: {
          ...hooks,
          drawSeries: [(u, si) => drawn.add(si)],
          draw: [...(hooks.draw || []), (u) => {
            box.dataset.drawnSeries = String(drawn.size);
            box.dataset.ink = String(ink(u));
            if (pending.delete(box) && !pending.size) finish();
          }],
        },
      };
      new uPlot(opts, chart.data, box);
    }
  }

  try {
    buildHeader();
    buildTables();
    histogramPlots();
    sobolPlots();
    morrisPlots();
    scatterPlots();
    document.getElementById('footer').textContent = `${runs.ok} completed runs; ${fmt(timing.run_seconds, 4)} s of run time in ${fmt(timing.wall_seconds, 4)} s wall time on ${timing.workers} workers.`;
    drawAll();
  } catch (e) {
    noteError(e && e.stack ? e.stack : e);
  }
})();
