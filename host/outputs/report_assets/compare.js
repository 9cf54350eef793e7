// Builds the comparison page from its data (#report-data): the table of the
// runs side by side and a plot per quantity with every run's course. Marks
// #report-status with data-state="ok" when every plot has been drawn (or
// "error" with the messages), as the report does, for a headless browser.
(function () {
  'use strict';

  const { el } = NerolaPage;
  const status = NerolaPage.errorChannel(document.getElementById('report-status'));
  const COLOURS = ['#1f6fb2', '#d9822b', '#3a9b5a', '#b23a6f', '#6b5bb2', '#8a8a2b'];
  const PLOTTED = [
    ['Permeate_1.C(S_NH)', 'Effluent NH4-N'],
    ['Permeate_1.C(S_NO)', 'Effluent NO3-N'],
    ['Permeate_1.TP', 'Effluent total P'],
    ['Permeate_1.COD', 'Effluent COD'],
    ['AeratedTank.C(S_O)', 'Aerated tank DO'],
    ['Municipality_1.Inflow(H2O)', 'Influent flow'],
  ];

  function fmt(v, digits = 4) {
    if (v === null || v === undefined || !isFinite(v)) return '—';
    const a = Math.abs(v);
    if (a !== 0 && (a >= 1e7 || a < 1e-3)) return v.toExponential(digits - 1);
    return Number(v.toPrecision(digits)).toLocaleString('en-US', { maximumFractionDigits: 8 });
  }

  function buildTable(table) {
    document.getElementById('subtitle').textContent = `${table.runs.join(' · ')} (${table.experiment} experiment)`;
    const others = table.runs.slice(1);
    const head = el('tr', {}, el('th', {}, 'Quantity'), el('th', {}, 'Unit'), table.runs.map((r) => el('th', {}, r)),
      others.map((r) => [el('th', {}, `Δ ${r}`), el('th', {}, '%')]));
    const body = [];
    let section = null;
    for (const row of table.rows) {
      if (row.section !== section) {
        section = row.section;
        body.push(el('tr', { class: 'section' }, el('td', { colSpan: 2 + table.runs.length + 2 * others.length }, section)));
      }
      const first = row.values[0];
      const cells = row.values.slice(1).map((v) => {
        const d = v !== null && first !== null ? v - first : null;
        const p = d !== null && first ? (100 * d) / Math.abs(first) : null;
        const cls = d > 0 ? 'up' : d < 0 ? 'down' : '';
        return [el('td', { class: cls }, fmt(d)), el('td', { class: cls }, p === null ? '—' : fmt(p, 3))];
      });
      body.push(el('tr', { 'data-key': row.section + '.' + row.name }, el('td', {}, row.name), el('td', {}, row.unit),
        row.values.map((v) => el('td', {}, fmt(v))), cells));
    }
    document.getElementById('compare-table').append(el('table', {}, el('thead', {}, head), el('tbody', {}, body)));
  }

  function buildPlots(runs) {
    const grid = document.getElementById('plot-grid');
    const charts = [];
    const watch = NerolaPage.drawWatch(() => status.done(charts.length));
    for (const [name, label] of PLOTTED) {
      const tables = runs.filter((r) => r.table && r.table.names.includes(name));
      if (!tables.length) continue;
      const box = el('div', { class: 'plot', 'data-key': name });
      box.append(el('h3', {}, label));
      grid.append(box);
      const aligned = uPlot.join(tables.map((r) => [r.table.columns[0], r.table.columns[r.table.names.indexOf(name)]]));
      const unit = tables[0].table.units[tables[0].table.names.indexOf(name)];
      const chart = new uPlot({
        width: Math.max(320, box.clientWidth - 24),
        height: 240,
        scales: { x: { time: false } },
        axes: [{ label: 'time [d]' }, { label: unit }],
        series: [{ label: 'day' }, ...tables.map((r, i) => ({ label: r.label, stroke: COLOURS[i % COLOURS.length], width: 1.5, spanGaps: true, points: { show: false } }))],
        hooks: watch.hooks(box),
      }, aligned, box);
      charts.push(chart);
    }
    watch.settle();
  }

  try {
    const data = JSON.parse(document.getElementById('report-data').textContent);
    buildTable(data.table);
    buildPlots(data.runs || []);
  } catch (e) {
    status.note(e && e.stack ? e.stack : e);
  }
})();
