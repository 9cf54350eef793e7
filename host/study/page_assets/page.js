// Builds the study page from the study's data (the JSON in #study-data).
// First what matters: a ranked table of the factors per output (the
// method's indices with their intervals); then why runs fail or exceed
// their limits (regional sensitivity, the failures grouped by reason, the
// failure map); then the setup, the distributions, the method's own plots,
// outputs against factors and the run times. Text on the plots is DOM
// (Morris point labels are placed so that none overlaps another, Sobol bars
// are rows with their labels), and every such label carries its box in
// data-box after layout, so a headless browser can check that none
// overlaps. When every plot has been drawn #study-status gets
// data-state="ok" (or "error" with the messages), and each plot what it
// drew.
(function () {
  'use strict';

  const { el, table, axis } = NerolaPage;
  const status = NerolaPage.errorChannel(document.getElementById('study-status'));
  const fmt = (v, digits = 3) => NerolaPage.significant(v, digits);
  const interval = (low, high, digits = 2) => (isFiniteNumber(low) && isFiniteNumber(high) ? `${fmt(low, digits)} – ${fmt(high, digits)}` : '—');
  function isFiniteNumber(v) { return typeof v === 'number' && isFinite(v); }

  const data = NerolaPage.readData('study-data', 'study data', status.note);
  if (data === undefined) return;
  const factors = data.factors || [];
  const outputs = data.outputs || [];
  const tableData = data.table || { factors: [], outputs: [], status: [], seconds: [] };
  const runs = data.runs || {};
  const timing = data.timing || {};
  const design = data.basis === 'design';
  const PALETTE = ['#0f7c8a', '#d1495b', '#e8a33d', '#4263eb', '#5c9e3e', '#8d5fd3', '#7a5c3e', '#c2185b'];
  const LIMIT = '#b3261e';
  const withUnit = (name, unit) => (unit ? `${name} [${unit}]` : name);
  const outputTitle = (i) => { const o = outputs[i] || {}; return withUnit(o.label || o.name, o.unit); };
  const factorTitle = (j) => { const f = factors[j] || {}; return withUnit(f.name, f.unit); };
  const notComplete = (s) => s && s !== 'ok';
  // A long name breaks after its dots and underscores, not inside a word.
  const breakable = (name) => String(name).split(/(?<=[._])/).flatMap((part, i) => (i ? [el('wbr'), part] : [part]));

  // ------------------------------------------------------------ header and notices
  function buildHeader() {
    document.getElementById('title').textContent = `${String(data.method || '').toUpperCase()} study`;
    document.getElementById('subtitle').textContent = `${String(data.file || '').split('/').pop()} over ${data.description === 'default' ? 'the default plant' : String(data.description || '').split('/').pop()} (experiments: ${data.experiments})`;
    const fact = NerolaPage.factsIn(document.getElementById('facts'));
    const notOk = (runs.failed || 0) + (runs.crashed || 0) + (runs.timeout || 0);
    fact('Samples', `${runs.finished} of ${runs.samples}`);
    fact('Completed runs', String(runs.ok));
    fact('Failed', String(notOk));
    fact('Wall time', `${fmt(timing.wall_seconds, 3)} s`);
    fact('Runs per second', fmt(timing.runs_per_second, 3));
    fact('Workers', String(timing.workers));
    fact('Seed', String(data.seed));
    const notices = document.getElementById('notices');
    for (const w of data.warnings || []) notices.append(el('div', { class: 'notice' }, `Warning: ${w}`));
    if (runs.complete === false) notices.append(el('div', { class: 'notice bad' }, `The study stopped before every sample ran: ${runs.finished} of ${runs.samples} have results (nerola study --resume continues it).`));
    if (notOk > 0) notices.append(el('div', { class: 'notice' }, `${runs.failed} runs failed, ${runs.crashed} crashed and ${runs.timeout || 0} ran out of time; they are grouped by reason below and left out of every statistic (whole Sobol blocks and Morris trajectories with them).`));
    if (design) notices.append(el('div', { class: 'notice' }, `A ${data.method} study's points are a design, not a random sample of the factors' distributions: its fractions and quantiles describe the design's points, not probabilities, and carry no confidence interval. A Latin hypercube or Sobol study estimates probabilities.`));
  }

  // ------------------------------------------------------------ what matters
  // Per method: the columns, the value each factor is ranked by, and a note.
  function rankingOf(i) {
    const byFactor = (list) => factors.map((f, j) => ({ j, e: (list || [])[j] || {} }));
    if (data.sobol) {
      const s = data.sobol.outputs[i];
      return {
        head: ['#', 'Factor', 'ST (total)', 'interval', 'S1 (first order)', 'interval'],
        rows: byFactor(s.factors).map(({ j, e }) => ({ j, key: e.ST, cells: [fmt(e.ST, 3), interval(e.ST_low, e.ST_high), fmt(e.S1, 3), interval(e.S1_low, e.S1_high)] })),
        note: `${Math.round(data.sobol.confidence * 100)} % bootstrap intervals over ${s.blocks_used} blocks; ranked by the total index (the share of the output's variance the factor takes part in).`,
      };
    }
    if (data.morris) {
      const m = data.morris.outputs[i];
      const unit = (outputs[i] || {}).unit;
      return {
        head: ['#', 'Factor', `μ*${unit ? ` [${unit}]` : ''}`, 'interval', 'μ', 'σ'],
        rows: byFactor(m.factors).map(({ j, e }) => ({ j, key: e.mu_star, cells: [fmt(e.mu_star, 3), interval(e.mu_star_low, e.mu_star_high), fmt(e.mu, 3), fmt(e.sigma, 3)] })),
        note: `Mean absolute elementary effect per step across the factor's whole range, ${Math.round(data.morris.confidence * 100)} % bootstrap intervals over ${m.trajectories_used} trajectories; ranked by μ*.`,
      };
    }
    const correlations = ((data.correlations || [])[i] || {}).factors || [];
    if (data.regression) {
      const r = data.regression[i];
      return {
        head: ['#', 'Factor', 'PRCC', 'SRC', 'Spearman ρ'],
        rows: byFactor(r.factors).map(({ j, e }) => ({ j, key: Math.abs(e.PRCC), cells: [fmt(e.PRCC, 3), fmt(e.SRC, 3), fmt((correlations[j] || {}).spearman, 3)] })),
        note: `Partial rank correlation (PRCC) and standardised regression coefficients (SRC); the linear fit explains R² = ${fmt(r.r_squared, 3)} of the variance, so SRC² are shares of it only as far as R² is near 1. Ranked by |PRCC|.`,
      };
    }
    return {
      head: ['#', 'Factor', 'Spearman ρ', 'Pearson r'],
      rows: byFactor(correlations).map(({ j, e }) => ({ j, key: Math.abs(e.spearman), cells: [fmt(e.spearman, 3), fmt(e.pearson, 3)] })),
      note: 'Rank and linear correlation over the design points; ranked by |ρ|.',
    };
  }

  function buildRanking() {
    const lead = { sobol: 'Sobol indices', morris: 'Morris screening', lhs: 'rank and regression coefficients', grid: 'correlations over the grid' }[data.method] || '';
    document.querySelector('#ranking .lead').textContent = `The factors of each output, most telling first (${lead}).`;
    const grid = document.querySelector('#ranking .rank-grid');
    outputs.forEach((o, i) => {
      const r = rankingOf(i);
      const rows = r.rows.slice().sort((a, b) => (isFiniteNumber(b.key) ? b.key : -Infinity) - (isFiniteNumber(a.key) ? a.key : -Infinity));
      const card = el('div', { class: 'rank-card', id: `rank-${i}` }, el('h3', {}, outputTitle(i)));
      const d = (data.distribution || [])[i] || {};
      if (d.exceedance) {
        const e = d.exceedance;
        card.append(el('div', { class: 'note' }, design
          ? `${e.count} of ${d.n} design points beyond the limit (${fmt(e.fraction, 3)} of the design)`
          : `P(beyond the limit) ${fmt(e.probability, 3)} [${interval(e.low, e.high)}], ${e.count} of ${d.n} runs`));
      }
      card.append(table(r.head, rows.map((row, n) => [String(n + 1), el('span', { class: 'factor-label' }, breakable(factors[row.j].name)), ...row.cells]), (n) => (n === 0 ? 'lead-factor' : '')));
      card.append(el('div', { class: 'note' }, r.note));
      grid.append(card);
    });
  }

  // ------------------------------------------------------------ why runs fail
  function buildWhy() {
    const regional = data.regional || { criteria: [] };
    const criteria = regional.criteria.filter((c) => c.failing > 0 && c.passing > 0);
    const holder = document.getElementById('regional-table');
    if (design) holder.before(el('p', { class: 'lead' }, `The p-values assume that the runs are random draws; over the points of a ${data.method} design they only rank the factors.`));
    if (!criteria.length) {
      holder.append(el('p', { class: 'lead' }, 'No run failed and no output went beyond a limit: nothing to explain.'));
    } else {
      // A row per factor, a column per criterion: D (p), the most telling
      // factor of each criterion in bold.
      const short = (c) => (c.output < 0 ? 'Run failed' : `${(outputs[c.output] || {}).label || c.criterion} beyond its limit`);
      holder.append(table(['Factor', ...criteria.map((c) => el('span', { class: 'criterion' }, short(c), el('br'), `${c.failing} of ${c.passing + c.failing} runs · D (p)`))],
        factors.map((f, j) => [el('span', { class: 'factor-label' }, breakable(f.name)), ...criteria.map((c) => {
          const text = `${fmt(c.factors[j].D, 2)} (${fmt(c.factors[j].p, 2)})`;
          return c.ranking[0] === j ? el('strong', { 'data-number': '1' }, text) : text;
        })])));
    }
    const groups = data.failure_groups || [];
    const g = document.getElementById('failure-groups');
    if (groups.length) {
      g.append(el('h3', {}, 'Failures by reason'));
      g.append(table(['Runs', 'Status', 'Reason (numbers as #)', 'Samples', 'Example'],
        groups.map((x) => [String(x.count), x.status, el('span', {}, x.reason.replace(/^[a-z]+: /, '')),
          el('span', {}, x.samples.slice(0, 8).join(', ') + (x.samples.length > 8 ? ', …' : '')), el('span', {}, x.example)])));
    } else {
      g.remove();
    }
    const map = regional.map;
    if (!map || !map.factors) return;
    const c = regional.criteria[map.criterion];
    const [fx, fy] = map.factors;
    const xs = tableData.factors[fx] || [], ys = tableData.factors[fy] || [];
    const pass = [[], []], fail = [[], []];
    for (let s = 0; s < xs.length; ++s) {
      const status = tableData.status[s];
      if (!status || !isFiniteNumber(xs[s]) || !isFiniteNumber(ys[s])) continue;
      let failing;
      if (c.output < 0) failing = notComplete(status);
      else {
        const v = (tableData.outputs[c.output] || [])[s], o = outputs[c.output];
        if (!isFiniteNumber(v)) continue;
        failing = (o.max !== undefined && v > o.max) || (o.min !== undefined && v < o.min);
      }
      (failing ? fail : pass)[0].push(xs[s]);
      (failing ? fail : pass)[1].push(ys[s]);
    }
    const title = c.output < 0 ? 'Failure map' : `Where ${(outputs[c.output] || {}).label || c.criterion} is beyond its limit`;
    addPlot('why', 'failure-map', title, `${c.failing} of ${c.passing + c.failing} runs over the two most telling factors`, 2, () => scatterChart(
      [{ label: c.output < 0 ? 'completed' : 'within the limit', x: pass[0], y: pass[1], color: PALETTE[0] },
        { label: c.output < 0 ? 'failed' : 'beyond the limit', x: fail[0], y: fail[1], color: LIMIT }],
      factorTitle(fx), factorTitle(fy), 320));
  }

  // ------------------------------------------------------------ setup tables
  function buildTables() {
    const range = (f) => {
      if (f.levels) return `levels ${f.levels.map((x) => fmt(x, 4)).join(', ')}`;
      const parts = [];
      if (f.mean !== undefined) parts.push(`mean ${fmt(f.mean, 4)}, sd ${fmt(f.sd, 4)}`);
      if (f.mode !== undefined) parts.push(`mode ${fmt(f.mode, 4)}`);
      if (f.min !== null || f.max !== null) parts.push(`[${fmt(f.min, 4)}, ${fmt(f.max, 4)}]`);
      return parts.join('; ');
    };
    document.getElementById('factors-table').append(table(['Factor', 'Unit', 'Sets', 'Distribution', 'Range'],
      factors.map((f) => [f.name, f.unit || '—', el('span', {}, (f.targets || []).join(', ')), f.distribution, range(f)])));
    const dist = data.distribution || [];
    const head = design
      ? ['Output', 'Unit', 'Points', 'Mean', 'sd', '5 %', '50 %', '95 %', 'Limit', 'Fraction of points beyond']
      : ['Output', 'Unit', 'Runs', 'Mean', 'sd', '5 %', '50 %', '95 %', 'Limit', 'P(beyond)', 'Interval'];
    document.getElementById('outputs-table').append(table(head,
      outputs.map((o, i) => {
        const d = dist[i] || {};
        const q = d.quantiles || {};
        const e = d.exceedance;
        const limit = [o.min !== undefined ? `≥ ${o.min}` : '', o.max !== undefined ? `≤ ${o.max}` : ''].filter((x) => x).join(', ');
        const cells = [o.label || o.name, o.unit || '—', String(d.n), fmt(d.mean, 4), fmt(d.sd, 3), fmt(q['0.05'], 4), fmt(q['0.50'], 4), fmt(q['0.95'], 4), limit || '—'];
        if (design) cells.push(e ? fmt(e.fraction, 3) : '—');
        else cells.push(e ? fmt(e.probability, 3) : '—', e ? interval(e.low, e.high) : '—');
        return cells;
      })));
    document.querySelector('#distributions .lead').textContent = design
      ? 'Histogram of each output over the design points that completed, their cumulative fraction and the limits (dashed): a description of the design, not of the outputs\' probability distribution.'
      : 'Histogram of each output over the completed runs, its distribution function and its limits (dashed).';
    const failures = data.failures || [];
    const holder = document.getElementById('failures-table');
    if (!failures.length) {
      holder.append(el('p', { class: 'lead' }, 'Every run completed.'));
      return;
    }
    const details = el('details', {}, el('summary', {}, `All ${failures.length} failed samples with their factor values`));
    details.append(table(['Sample', 'Status', ...factors.map((f) => f.name), 'Message'],
      failures.map((f) => [String(f.sample), f.status, ...f.values.map((v) => fmt(v, 4)), el('span', {}, f.message)])));
    holder.append(details);
  }

  // ------------------------------------------------------------ plots
  const plots = NerolaPage.plotSet(status);
  // A plot box in section `sectionId`; `make(box)` builds its uPlot later.
  const addPlot = plots.add;
  // Round steps of 1, 2 or 5 times a power of ten, about `count` of them
  // over [lo, hi]: every axis gets several ticks, whatever its range.
  function niceSplits(lo, hi, count = 5) {
    if (!(hi > lo)) return [lo];
    const raw = (hi - lo) / count;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw) || raw;
    const out = [];
    for (let v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) out.push(Math.abs(v) < step * 1e-9 ? 0 : v);
    return out;
  }
  const padded = (u, a, b) => {
    if (!isFiniteNumber(a) || !isFiniteNumber(b)) return [0, 1];
    if (a === b) return [a - (Math.abs(a) || 1) * 0.05, b + (Math.abs(b) || 1) * 0.05];
    const pad = (b - a) * 0.04;
    return [a - pad, b + pad];
  };
  const numericAxis = (label, extra = {}) => axis(label, { space: 40, splits: (u, i, lo, hi) => niceSplits(lo, hi), values: (u, splits) => splits.map((v) => fmt(v, 3)), ...extra });
  const finite = isFiniteNumber;

  // A scatter of point sets over one x axis: uPlot wants the x values
  // sorted and shared, so the sets are merged with gaps.
  function scatterChart(sets, xLabel, yLabel, height) {
    const points = [];
    sets.forEach((s, k) => s.x.forEach((x, t) => points.push([x, k, s.y[t]])));
    points.sort((a, b) => a[0] - b[0]);
    const columns = [points.map((p) => p[0])];
    sets.forEach((s, k) => columns.push(points.map((p) => (p[1] === k ? p[2] : null))));
    return {
      data: columns,
      height,
      opts: {
        scales: { x: { time: false, range: padded }, y: { range: padded } },
        axes: [numericAxis(xLabel), numericAxis(yLabel, { size: 60 })],
        series: [{}, ...sets.map((s) => ({ label: s.label, stroke: s.color, paths: () => null, points: { show: true, space: 0, size: 5, fill: s.color } }))],
      },
    };
  }

  function histogram(values, bins) {
    const lo = values[0], hi = values[values.length - 1];
    const width = hi > lo ? (hi - lo) / bins : 1;
    const centres = [], counts = [];
    for (let b = 0; b < bins; ++b) {
      centres.push(lo + (b + 0.5) * width);
      counts.push(0);
    }
    for (const v of values) counts[Math.min(bins - 1, Math.floor((v - lo) / width))]++;
    return { centres, counts, width };
  }

  function histogramPlots() {
    outputs.forEach((o, i) => {
      const values = (tableData.outputs[i] || []).filter(finite).sort((a, b) => a - b);
      if (!values.length) return;
      const bins = Math.max(5, Math.min(40, Math.round(Math.sqrt(values.length))));
      const { centres, counts, width } = histogram(values, bins);
      const cdf = [];
      let sum = 0;
      for (const c of counts) cdf.push((sum += c) / values.length);
      const limits = [o.min, o.max].filter((x) => x !== undefined);
      addPlot('distributions', `hist-${i}`, o.label || o.name, `${values.length} ${design ? 'design points' : 'runs'}`, 2, () => ({
        data: [centres, counts, cdf],
        opts: {
          scales: { x: { time: false, range: (u, a, b) => [Math.min(a - width, ...limits), Math.max(b + width, ...limits)] }, y: {}, p: { range: [0, 1] } },
          axes: [numericAxis(outputTitle(i)), axis(design ? 'points' : 'runs'), { ...axis(design ? 'fraction of points below' : 'fraction below'), scale: 'p', side: 1, grid: { show: false } }],
          series: [{}, { label: design ? 'points' : 'runs', stroke: PALETTE[0], fill: PALETTE[0] + '99', paths: uPlot.paths.bars({ size: [0.95, 100] }) },
            { label: design ? 'cumulative fraction' : 'distribution function', stroke: PALETTE[1], width: 2, scale: 'p' }],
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
        const xs = tableData.factors[j] || [], ys = tableData.outputs[i] || [];
        const x = [], y = [];
        for (let s = 0; s < xs.length; ++s) if (finite(xs[s]) && finite(ys[s])) { x.push(xs[s]); y.push(ys[s]); }
        if (!x.length) return;
        const c = correlations[j] || {};
        addPlot('scatter', `scatter-${i}-${j}`, `${o.label || o.name} against ${f.name}`, `r ${fmt(c.pearson, 2)}, ρ ${fmt(c.spearman, 2)}`, 1, () => {
          const chart = scatterChart([{ label: o.name, x, y, color: PALETTE[3] }], factorTitle(j), outputTitle(i), 220);
          chart.opts.legend = { show: false };
          return chart;
        });
      });
    });
  }

  // Horizontal bars, one row per factor (its label beside it, wrapped when
  // long), S1 above ST, each with its interval, on a common scale.
  function sobolBars() {
    const sobol = data.sobol;
    if (!sobol) {
      document.getElementById('sobol').remove();
      return;
    }
    document.querySelector('#sobol .lead').textContent = `First-order (S1) and total (ST) indices over N = ${sobol.base_samples} base samples, with ${Math.round(sobol.confidence * 100)} % bootstrap intervals (${sobol.bootstrap} resamples).`;
    const grid = document.querySelector('#sobol .bar-grid');
    sobol.outputs.forEach((s, i) => {
      const values = s.factors.flatMap((f) => [f.S1, f.ST, f.S1_low, f.ST_low, f.S1_high, f.ST_high]).filter(finite);
      const lo = Math.min(0, ...values), hi = Math.max(1, ...values);
      const at = (v) => `${(100 * (v - lo)) / (hi - lo)}%`;
      const span = (a, b) => ({ left: at(Math.min(a, b)), width: `${(100 * Math.abs(b - a)) / (hi - lo)}%` });
      const card = el('div', { class: 'bar-card', id: `sobol-bars-${i}` }, el('h3', {}, outputTitle(i)));
      card.append(el('div', { class: 'note' }, el('span', { class: 'legend-key', style: 'background:#0f7c8acc' }), 'S1 first order', el('span', { class: 'legend-key', style: 'background:#e8a33dcc' }), 'ST total',
        s.blocks_dropped ? ` — ${s.blocks_used} blocks, ${s.blocks_dropped} left out (failed runs)` : ` — ${s.blocks_used} blocks`));
      const order = s.factors.map((f, j) => j).sort((a, b) => (s.factors[b].ST || 0) - (s.factors[a].ST || 0));
      for (const j of order) {
        const f = s.factors[j];
        const track = el('div', { class: 'bar-track' });
        for (const [key, cls] of [['S1', 's1'], ['ST', 'st']]) {
          if (finite(f[key])) {
            const b = el('div', { class: `bar ${cls}`, title: `${key} ${fmt(f[key], 3)}` });
            Object.assign(b.style, span(0, f[key]));
            track.append(b);
          }
          if (finite(f[`${key}_low`]) && finite(f[`${key}_high`])) {
            const w = el('div', { class: `whisker ${cls}` });
            Object.assign(w.style, span(f[`${key}_low`], f[`${key}_high`]));
            track.append(w);
          }
        }
        card.append(el('div', { class: 'bar-row' }, el('div', { class: 'bar-label' }, breakable(f.factor)), track));
      }
      card.append(el('div', { class: 'bar-scale' }, el('span', {}, ''), el('div', { class: 'ticks' }, [lo, lo + (hi - lo) / 4, lo + (hi - lo) / 2, lo + (3 * (hi - lo)) / 4, hi].map((v) => el('span', {}, fmt(v, 2))))));
      grid.append(card);
      if (s.second_order && s.second_order.length) {
        const pairs = s.second_order.slice().sort((a, b) => (b.value || 0) - (a.value || 0));
        card.append(el('h3', { class: 'sub' }, 'Second order (pairs)'));
        card.append(table(['Factors', 'S_ij', 'interval'], pairs.map((p) => [el('span', {}, p.factors.join(' × ')), fmt(p.value, 3), interval(p.low, p.high)])));
      }
    });
  }

  function sobolConvergence() {
    const sobol = data.sobol;
    if (!sobol) return;
    sobol.outputs.forEach((s, i) => {
      const steps = s.convergence || [];
      if (steps.length < 2) return;
      const x = steps.map((c) => c.blocks);
      const series = [{}], columns = [x];
      factors.forEach((f, j) => {
        const color = PALETTE[j % PALETTE.length];
        series.push({ label: `${f.name} S1`, stroke: color, width: 2 });
        columns.push(steps.map((c) => c.S1[j]));
        series.push({ label: `${f.name} ST`, stroke: color, width: 2, dash: [6, 4] });
        columns.push(steps.map((c) => c.ST[j]));
      });
      addPlot('sobol', `convergence-${i}`, outputTitle(i), 'solid: S1, dashed: ST', 2 * factors.length, () => ({
        data: columns,
        opts: {
          scales: { x: { time: false, distr: 3, log: 2 }, y: { range: (u, a, b) => [Math.min(0, a), Math.max(1, b)] } },
          axes: [axis('N (base samples)', { space: 40, values: (u, splits) => splits.map((v) => String(Math.round(v))) }), numericAxis('index')],
          series,
        },
      }));
    });
  }

  // Each label goes right of its point, or where it first fits without
  // covering another label or any point: above, below, left, then further
  // up or down.
  const POINT_CLEARANCE = 6;
  function placeLabels(u, points, box) {
    const width = u.over.clientWidth, height = u.over.clientHeight;
    const taken = points.map((p) => {
      const x = u.valToPos(p.x, 'x'), y = u.valToPos(p.y, 'y');
      return { left: x - POINT_CLEARANCE, right: x + POINT_CLEARANCE, top: y - POINT_CLEARANCE, bottom: y + POINT_CLEARANCE };
    });
    const overlaps = (r) => taken.some((p) => r.left < p.right && p.left < r.right && r.top < p.bottom && p.top < r.bottom);
    for (const p of points) {
      const label = el('div', { class: 'plot-label' }, p.text);
      u.over.append(label);
      const w = label.offsetWidth, h = label.offsetHeight;
      const px = u.valToPos(p.x, 'x'), py = u.valToPos(p.y, 'y');
      const gap = POINT_CLEARANCE + 1;
      const candidates = [[gap, -h / 2], [-w - gap, -h / 2], [-w / 2, -h - gap], [-w / 2, gap]];
      for (let k = 1; k < 40; ++k) {
        const dy = k * (h + 1);
        candidates.push([gap, -h / 2 + dy], [gap, -h / 2 - dy], [-w - gap, -h / 2 + dy], [-w - gap, -h / 2 - dy]);
      }
      let rect = null;
      for (const [dx, dy] of candidates) {
        const left = px + dx, top = py + dy;
        if (left < 0 || top < 0 || left + w > width || top + h > height) continue;
        const r = { left, top, right: left + w, bottom: top + h };
        if (!overlaps(r)) { rect = r; break; }
      }
      if (!rect) { label.remove(); box.dataset.labelsHidden = String(Number(box.dataset.labelsHidden || 0) + 1); continue; }
      label.style.left = `${rect.left}px`;
      label.style.top = `${rect.top}px`;
      taken.push(rect);
    }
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
      const unit = (outputs[i] || {}).unit;
      const per = unit ? `${unit} per factor range` : 'output units per factor range';
      const note = `${m.trajectories_used} trajectories` + (m.trajectories_dropped ? `, ${m.trajectories_dropped} left out (failed runs)` : '');
      let labelled = false;
      addPlot('morris', `morris-${i}`, outputTitle(i), note, 1, (box) => ({
        data: [points.map((p) => p.mu_star), points.map((p) => p.sigma)],
        height: 300,
        opts: {
          scales: { x: { time: false, range: (u, a, b) => [0, b * 1.25 || 1] }, y: { range: (u, a, b) => [0, b * 1.2 || 1] } },
          axes: [numericAxis(`μ* [${per}]`), numericAxis(`σ [${per}]`, { size: 60 })],
          series: [{}, { label: 'factors', stroke: PALETTE[1], paths: () => null, points: { show: true, space: 0, size: 8, fill: PALETTE[1] } }],
          legend: { show: false },
          hooks: { draw: [(u) => {
            if (labelled) return;
            labelled = true;
            // Largest effects first: they keep the places next to their points.
            placeLabels(u, points.slice().reverse().map((p) => ({ x: p.mu_star, y: p.sigma, text: p.factor })), box);
          }] },
        },
      }));
    });
  }

  function runtimePlot() {
    const seconds = (tableData.seconds || []).filter(finite).sort((a, b) => a - b);
    if (!seconds.length) {
      document.getElementById('runtime').remove();
      return;
    }
    const bins = Math.max(5, Math.min(40, Math.round(Math.sqrt(seconds.length))));
    const { centres, counts } = histogram(seconds, bins);
    addPlot('runtime', 'runtime', 'Run time of each sample', `median ${fmt(seconds[Math.floor(seconds.length / 2)], 3)} s, longest ${fmt(seconds[seconds.length - 1], 3)} s`, 1, () => ({
      data: [centres, counts],
      opts: {
        scales: { x: { time: false, range: padded }, y: {} },
        axes: [numericAxis('run time [s]'), axis('runs')],
        series: [{}, { label: 'runs', stroke: PALETTE[3], fill: PALETTE[3] + '99', paths: uPlot.paths.bars({ size: [0.95, 100] }) }],
        legend: { show: false },
      },
    }));
  }

  // The box of every label on the page, once laid out.
  function recordLabelBoxes() {
    for (const label of document.querySelectorAll('.plot-label, .bar-label, .factor-label')) {
      const r = label.getBoundingClientRect();
      label.dataset.box = [r.left, r.top, r.right, r.bottom].map((v) => v.toFixed(1)).join(',');
    }
  }

  try {
    buildHeader();
    buildRanking();
    buildWhy();
    buildTables();
    histogramPlots();
    sobolBars();
    sobolConvergence();
    morrisPlots();
    scatterPlots();
    runtimePlot();
    document.getElementById('footer').textContent = `${runs.ok} completed runs; ${fmt(timing.run_seconds, 4)} s of run time in ${fmt(timing.wall_seconds, 4)} s wall time on ${timing.workers} workers.`;
    // A static page has no cursor: the legend names the series and shows
    // no values. Labels are laid out once every plot is.
    plots.draw({ defaults: { legend: { live: false } }, beforeDone: recordLabelBoxes });
  } catch (e) {
    status.note(e && e.stack ? e.stack : e);
  }
})();
