// Builds the fit page from the fit's data (the JSON in #fit-data): header
// facts, the estimates with their intervals, their correlations, the
// identifiability tables, and the plots (measured against simulated per
// series, the residuals and their autocorrelation, the objective's history).
// When every plot has been drawn it marks #fit-status with data-state="ok"
// (or "error" with the messages), and each plot with what it drew, so a
// headless browser can check the page.
(function () {
  'use strict';

  const { el, table, axis } = NerolaPage;
  const status = NerolaPage.errorChannel(document.getElementById('fit-status'));
  const fmt = (v, digits = 4) => NerolaPage.significant(v, digits);

  const data = NerolaPage.readData('fit-data', 'fit data', status.note);
  if (data === undefined) return;
  const parameters = data.parameters || [];
  const series = data.series || [];
  const history = data.history || [];
  const identifiability = data.identifiability || { ranking: [], subsets: [] };
  const PALETTE = ['#0f7c8a', '#d1495b', '#e8a33d', '#4263eb', '#5c9e3e', '#8d5fd3'];
  const BAND = '#b3261e';

  function buildHeader() {
    document.getElementById('subtitle').textContent = `${parameters.length} parameters of ${data.description === 'default' ? 'the default plant' : String(data.description || '').split('/').pop()} fitted to ${data.points} points of ${series.length} series`;
    const fact = NerolaPage.factsIn(document.getElementById('facts'));
    fact('Objective', `${fmt(data.objective_start, 5)} → ${fmt(data.objective, 5)}`);
    fact('Reduced χ²', fmt(data.reduced_chi_square, 3));
    fact('Iterations', String(history.length));
    fact('Step to the minimum', `${fmt(data.step_to_minimum, 2)} se`);
    fact('Runs', String(data.runs));
    fact('Wall time', `${fmt(data.seconds, 3)} s`);
    fact('Workers', String((data.method || {}).workers));
    const notices = document.getElementById('notices');
    if (!data.converged) notices.append(el('div', { class: 'notice bad' }, `The fit did not converge: ${data.termination}`));
    const hidden = parameters.filter((p) => !p.identifiable).map((p) => p.name);
    if (hidden.length) notices.append(el('div', { class: 'notice' }, `Not identifiable from these measurements, held at the start, intervals unbounded: ${hidden.join(', ')}.`));
  }

  function buildTables() {
    const pct = Math.round((data.confidence || 0.95) * 100);
    document.getElementById('estimates-lead').textContent = `${pct} % intervals: from the profile likelihood where a parameter was profiled (the values whose least objective, the others fitted, lies within ${fmt(data.quantile * data.quantile, 3)} of the minimum), else estimate ± ${fmt(data.quantile, 3)} standard errors from the Fisher information at the estimate (${(data.method || {}).jacobian}).`;
    const range = (lo, hi) => `${fmt(lo)} – ${fmt(hi)}`;
    const from = (p) => {
      if (p.interval === 'profile') return `profile likelihood (${p.profile_reason})${p.profile_lower_at_bound || p.profile_upper_at_bound ? '; reaches the bound' : ''}`;
      if (p.profiled) return { class: 'flag', text: `Fisher information; the profile failed: ${p.profile_failure}` };
      return p.interval === 'fisher' ? 'Fisher information' : '';
    };
    document.getElementById('estimates-table').append(table(['Parameter', 'Bounds', 'Start', 'Estimate', 'Std error', `${pct} % interval`, 'From', 'Fisher interval'],
      parameters.map((p) => [p.name, `[${fmt(p.min)}, ${fmt(p.max)}]`, fmt(p.start), fmt(p.estimate), fmt(p.standard_error, 3),
        p.bounded ? `${range(p.lower, p.upper)}${p.at_bound ? ' (at a bound)' : ''}` : { class: 'flag', text: p.identifiable ? 'unbounded (singular information)' : 'unbounded (not identifiable)' },
        from(p), p.interval === 'profile' ? range(p.wald_lower, p.wald_upper) : '—'])));
    const corr = data.correlation || { parameters: [], matrix: [] };
    document.getElementById('correlation-table').append(table(['', ...corr.parameters],
      corr.parameters.map((n, i) => [n, ...(corr.matrix[i] || []).map((v) => fmt(v, 3))])));
    const limit = identifiability.collinearity_limit;
    document.getElementById('ranking-table').append(table(['Parameter', 'δ msqr', 'mean |s|', 'max |s|', 'Σ s²', 'Identifiable'],
      identifiability.ranking.map((r) => [r.name, fmt(r.msqr, 3), fmt(r.mean_abs, 3), fmt(r.max_abs, 3), fmt(r.information, 3), r.identifiable ? 'yes' : { class: 'flag', text: 'no' }])));
    document.getElementById('subsets-table').append(table(['Subset', 'Collinearity index', `Above ${fmt(limit, 3)}`],
      identifiability.subsets.map((s) => [el('span', {}, s.parameters.join(', ')), fmt(s.collinearity, 3), s.collinear ? { class: 'collinear', text: 'collinear' } : 'no'])));
  }

  const plots = NerolaPage.plotSet(status);
  const addPlot = plots.add;
  const dots = (color, size = 4) => ({ paths: () => null, points: { show: true, space: 0, size, fill: color, stroke: color } });

  function seriesPlots() {
    series.forEach((s, i) => {
      const unit = s.unit ? ` [${s.unit}]` : '';
      addPlot('series', `series-${i}`, s.name + unit, String(s.file || '').split('/').pop(), 3, () => ({
        data: [s.time, s.measured, s.simulated_start, s.simulated],
        opts: {
          scales: { x: { time: false } },
          axes: [axis('time [d]'), axis(s.name + unit)],
          series: [{}, { label: 'measured', stroke: PALETTE[3], ...dots(PALETTE[3] + 'aa', 3) },
            { label: 'at the start', stroke: PALETTE[2], width: 1.5, dash: [6, 4] },
            { label: 'at the estimate', stroke: PALETTE[1], width: 2 }],
        },
      }));
      addPlot('residuals', `residuals-${i}`, `${s.name}: residuals`, `${s.time.length} points`, 1, () => ({
        data: [s.time, s.weighted_residuals],
        height: 200,
        opts: {
          scales: { x: { time: false } },
          axes: [axis('time [d]'), axis('weighted residual')],
          series: [{}, { label: 'residual', stroke: PALETTE[0], ...dots(PALETTE[0]) }],
          legend: { show: false },
        },
      }));
      const rho = s.autocorrelation || [];
      const band = s.autocorrelation_band;
      addPlot('residuals', `acf-${i}`, `${s.name}: autocorrelation`, `lags of the rows, band ±${fmt(band, 2)}`, 1, () => ({
        data: [rho.map((v, k) => k), rho],
        height: 200,
        opts: {
          scales: { x: { time: false, range: [-0.5, rho.length - 0.5] }, y: { range: [-1, 1] } },
          axes: [axis('lag'), axis('autocorrelation')],
          series: [{}, { label: 'ρ', stroke: PALETTE[4], fill: PALETTE[4] + 'aa', paths: uPlot.paths.bars({ size: [0.7, 20] }) }],
          legend: { show: false },
          hooks: { draw: [(u) => {
            const ctx = u.ctx;
            ctx.save();
            ctx.strokeStyle = BAND;
            ctx.setLineDash([5, 4]);
            ctx.lineWidth = 1.5;
            for (const b of [band, -band]) {
              const y = u.valToPos(b, 'y', true);
              ctx.beginPath();
              ctx.moveTo(u.bbox.left, y);
              ctx.lineTo(u.bbox.left + u.bbox.width, y);
              ctx.stroke();
            }
            ctx.restore();
          }] },
        },
      }));
    });
  }

  // The objective's rise along each profile beside the Fisher information's
  // quadratic, and the threshold whose crossings are the interval's ends.
  function profilePlots() {
    (data.profiles || []).forEach((pr, i) => {
      const quadratic = pr.value.map((v) => ((v - pr.estimate) / pr.standard_error) ** 2);
      addPlot('profiles', `profile-${i}`, `${pr.name}: profile`, `${pr.refits} refits`, 3, () => ({
        data: [pr.value, pr.rise, quadratic, pr.value.map(() => pr.threshold)],
        height: 220,
        opts: {
          scales: { x: { time: false } },
          axes: [axis(pr.name), axis('objective − minimum')],
          series: [{}, { label: 'profile', stroke: PALETTE[0], width: 2, points: { show: true, size: 6, fill: PALETTE[0] } },
            { label: 'Fisher quadratic', stroke: PALETTE[2], width: 1.5, dash: [6, 4] },
            { label: 'threshold', stroke: BAND, width: 1, dash: [3, 3] }],
        },
      }));
    });
    if (!(data.profiles || []).length) document.getElementById('profiles').hidden = true;
  }

  function historyPlot() {
    if (!history.length) return;
    addPlot('history', 'objective', 'Objective per iteration', 'sum of squared weighted residuals; rejected steps as open points', 2, () => ({
      data: [history.map((h, k) => k), history.map((h) => (h.accepted ? h.objective : null)), history.map((h) => (h.accepted ? null : h.objective))],
      opts: {
        scales: { x: { time: false }, y: { distr: 3 } },
        axes: [axis('iteration, all rounds of the weights in turn'), axis('objective')],
        series: [{}, { label: 'accepted', stroke: PALETTE[0], ...dots(PALETTE[0], 7) },
          { label: 'rejected', stroke: PALETTE[1], paths: () => null, points: { show: true, space: 0, size: 7, fill: '#fff', stroke: PALETTE[1] } }],
      },
    }));
  }

  try {
    buildHeader();
    buildTables();
    profilePlots();
    seriesPlots();
    historyPlot();
    document.getElementById('footer').textContent = `${(data.method || {}).estimator}; Jacobian by ${(data.method || {}).jacobian} on ${(data.method || {}).workers} workers; ${data.runs} runs in ${fmt(data.seconds, 3)} s, of them ${data.profile_runs} in ${fmt(data.profile_seconds, 3)} s for the intervals' checks and profiles.`;
    plots.draw();
  } catch (e) {
    status.note(e && e.stack ? e.stack : e);
  }
})();
