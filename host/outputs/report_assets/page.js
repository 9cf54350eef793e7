// Builds the report page from the run's data (the JSON in #report-data): the
// header facts, the effluent and operation cards, the table of averages, the
// mass-balance tables and the time plots. When every plot has been drawn it
// marks #report-status with data-state="ok" (or "error" with the messages),
// and each plot element with the series it drew, so a headless browser can
// check the page.
(function () {
  'use strict';

  const { el } = NerolaPage;
  const status = NerolaPage.errorChannel(document.getElementById('report-status'), (message) => {
    const notices = document.getElementById('notices');
    if (notices) notices.append(el('div', { class: 'notice bad' }, 'The page could not be built completely: ' + String(message)));
  });
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    status.note(args.join(' '));
    consoleError(...args);
  };

  // ------------------------------------------------------------ helpers
  // Numbers with about `digits` significant digits, grouped thousands.
  function fmt(v, digits = 3) {
    if (v === null || v === undefined || typeof v !== 'number' || !isFinite(v)) return '—';
    const a = Math.abs(v);
    if (a === 0) return '0';
    if (a >= 1e7 || a < 1e-3) return v.toExponential(Math.max(0, digits - 1));
    const decimals = Math.max(0, digits - 1 - Math.floor(Math.log10(a)));
    return v.toLocaleString('en-US', {
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
    });
  }

  // Tick labels with as many decimals as the tick spacing needs.
  function fmtTick(v, increment) {
    if (v === null || !isFinite(v)) return '';
    if (Math.abs(v) >= 1e7) return v.toExponential(2);
    let decimals = 0;
    while (decimals < 8 && Math.abs(Math.round(increment * 10 ** decimals) - increment * 10 ** decimals) > 1e-6) ++decimals;
    return v.toLocaleString('en-US', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  }
  const tickValues = (u, splits, axisIdx, space, increment) => splits.map((v) => fmtTick(v, increment));

  // Units as written in the files ("g/m3") in typographic form ("g/m³").
  function prettyUnit(u) {
    return String(u || '').replace(/m3/g, 'm³').replace(/m2/g, 'm²').replace(/O2/g, 'O₂');
  }
  // Quantities of the same dimension share an axis: "g N/m3", "g COD/m3" and
  // "g/m3" are all g/m3, with the species named by the curve's label.
  function axisUnit(u) {
    return String(u || '').replace(/^(k?g)\s+[A-Za-z0-9_]+\//, '$1/');
  }

  const data = NerolaPage.readData('report-data', 'report data', status.note);
  if (data === undefined) return;
  const summary = data.summary || {};
  const experiments = summary.experiments || {};
  const EXPERIMENTS = [
    ['steady', 'Steady state'],
    ['dynamic', 'Dynamic'],
  ];

  function average(exp, names) {
    const a = (experiments[exp] || {}).averages || {};
    for (const n of names) if (a[n] && typeof a[n].value === 'number') return a[n];
    return null;
  }
  const mainExp = ['dynamic', 'steady'].find(
    (e) => experiments[e] && experiments[e].averages && Object.keys(experiments[e].averages).length
  );

  // ------------------------------------------------------------ header
  function buildHeader() {
    const fact = NerolaPage.factsIn(document.getElementById('facts'));
    const description = summary.description;
    fact('Plant', description === undefined ? '—' : description === 'default' ? 'Default plant' : String(description).split('/').pop());
    if (summary.complete !== undefined) fact('Run', summary.complete ? 'Complete' : 'Incomplete');
    const steady = experiments.steady;
    if (steady) {
      const days = fmt(steady.end_day - steady.start_day, 3);
      fact('Steady state', steady.converged ? `Converged after ${days} d` : `Not converged (${days} d)`);
      if (typeof steady.remaining_change === 'number') fact('Remaining change', fmt(steady.remaining_change, 2));
    }
    const dynamic = experiments.dynamic;
    if (dynamic) {
      fact('Dynamic', `${fmt(dynamic.end_day - dynamic.start_day, 3)} d` + (dynamic.complete ? '' : ' (stopped)'));
    }
    let steps = 0, wall = 0, failed = 0, evaluations = 0;
    for (const [key] of EXPERIMENTS) {
      const s = (experiments[key] || {}).stats;
      if (s) {
        steps += s.steps || 0;
        wall += s.wall_seconds || 0;
        failed += s.failed_steps || 0;
        evaluations += (s.plant_evaluations || {}).total || 0;
      }
    }
    const count = (n) => fmt(n, 6).replace(/\.0+$/, '');
    if (steps) fact('Integrator steps', count(steps) + (failed ? ` (${count(failed)} failed)` : ''));
    if (evaluations) fact('Plant evaluations', count(evaluations));
    if (wall) fact('Wall time', `${fmt(wall, 3)} s`);
    if (data.generated) fact('Report', data.generated);

    const notices = document.getElementById('notices');
    for (const [key, label] of EXPERIMENTS) {
      const e = experiments[key];
      if (e && e.complete === false) {
        notices.append(el('div', { class: 'notice bad' }, `${label} experiment stopped early: ${e.message || 'no message'}`));
      } else if (e && key === 'steady' && e.converged === false) {
        notices.append(el('div', { class: 'notice' }, `The steady-state experiment reached its day limit before the state repeated from cycle to cycle${e.message ? ': ' + e.message : '.'}`));
      }
      // Overflow sludge and the low-level protection, as the command line warns.
      for (const w of (e && e.operation && e.operation.warnings) || []) {
        notices.append(el('div', { class: 'notice' }, w));
      }
    }
    if (!data.summary) notices.append(el('div', { class: 'notice' }, 'No summary.json in the output folder: averages and balances are missing.'));
  }

  // ------------------------------------------------------------ cards
  // The summary lists the quantities it averages with their labels, their
  // card group and, for the effluent, the permit's name of the quantity: an
  // average limit of the permit under that name is the card's limit.
  const QUANTITIES = Array.isArray(summary.quantities) ? summary.quantities : [];
  const permitOf = (key) => ((experiments[key] || {}).permit || {});
  const permitLimits = (key) => Object.values(permitOf(key).limits || {}).sort((a, b) => a.order - b.order);
  const averageLimit = (quantity) => {
    const found = permitLimits(mainExp).find((l) => l.quantity === quantity && l.criterion === 'average');
    return found ? found.limit : undefined;
  };
  const cardsOf = (group) => QUANTITIES.filter((q) => q.group === group).map((q) => ({
    label: q.label, names: [q.name], limit: q.permit_quantity ? averageLimit(q.permit_quantity) : undefined,
  }));
  const EFFLUENT = cardsOf('effluent');
  const OPERATION = cardsOf('operation');

  function valueNode(v, unit, digits) {
    return el('div', { class: 'value' }, fmt(v, digits || 3), el('small', {}, prettyUnit(unit)));
  }

  function buildEffluent() {
    const lead = document.getElementById('effluent-lead');
    const cards = document.getElementById('effluent-cards');
    if (!mainExp) {
      lead.textContent = 'No averages in the summary.';
      return;
    }
    lead.textContent = `Flow-weighted averages of the permeate over the ${mainExp === 'dynamic' ? 'dynamic' : 'steady-state'} experiment, against the permit's average limits.`;
    for (const item of EFFLUENT) {
      const a = average(mainExp, item.names);
      if (!a) continue;
      const v = a.value;
      const unit = a.unit || item.unit;
      const card = el('div', { class: 'card', 'data-key': item.names[0] });
      card.append(el('div', { class: 'label' }, item.label), valueNode(v, unit));
      if (item.limit) {
        const share = Math.min(1, Math.max(0, v / item.limit));
        const over = v > item.limit;
        card.append(el('div', { class: 'meter' + (over ? ' over' : '') }, el('span', { style: `width:${(share * 100).toFixed(1)}%` })));
        const badge = over ? el('span', { class: 'badge bad' }, 'above') : el('span', { class: 'badge' }, 'within');
        const limits = `permit ${item.limit} ${prettyUnit(unit)}`;
        card.append(el('div', { class: 'sub' }, badge, ` ${limits}`));
      } else {
        card.append(el('div', { class: 'meter' }), el('div', { class: 'sub' }, el('span', { class: 'badge none' }, 'no average limit')));
      }
      const other = mainExp === 'dynamic' ? average('steady', item.names) : null;
      if (other) card.append(el('div', { class: 'sub' }, `Steady state ${fmt(other.value)}`));
      cards.append(card);
    }
  }

  // The permit's limits over the evaluation window, met or violated, with
  // the time above each limit's value.
  const CRITERIA = { average: 'average', maximum: 'maximum', hours_above: 'hours above' };
  function buildPermit() {
    const section = document.getElementById('permit');
    const limits = permitLimits(mainExp);
    if (!mainExp || !limits.length) {
      section.remove();
      return;
    }
    const w = permitOf(mainExp).window || {};
    const met = limits.filter((l) => l.met).length;
    document.getElementById('permit-lead').textContent =
      `${met} of ${limits.length} limits met over days ${fmt(w.start_day, 4)} to ${fmt(w.end_day, 4)} of the ${mainExp === 'dynamic' ? 'dynamic' : 'steady-state'} experiment. Violations are the spells above each limit's value.`;
    const head = el('tr', {}, ['Quantity', 'Criterion', 'Limit', 'Value', 'Unit', 'Result', 'Time in violation', 'Violations', 'Longest'].map((t) => el('th', {}, t)));
    const body = limits.map((l) => {
      const criterion = l.criterion === 'percentile' ? `${l.percentile}th percentile` : CRITERIA[l.criterion];
      const hours = l.criterion === 'hours_above';
      const limit = hours ? `${fmt(l.allowed_hours, 4)} h above ${fmt(l.limit, 4)}` : fmt(l.limit, 4);
      const value = l.value === null ? '—' : hours ? `${fmt(l.value, 3)} h` : fmt(l.value, 4);
      const badge = el('span', { class: l.met ? 'badge' : 'badge bad' }, l.met ? 'met' : 'violated');
      return el('tr', { 'data-key': l.quantity + '.' + l.criterion }, el('td', {}, l.quantity), el('td', {}, criterion),
        el('td', {}, limit), el('td', {}, value), el('td', { class: 'unit' }, prettyUnit(l.unit)), el('td', {}, badge),
        el('td', {}, l.violation_percent === null ? '—' : `${fmt(l.violation_percent, 3)} %`),
        el('td', {}, String(l.violations)), el('td', {}, l.longest_violation_hours ? `${fmt(l.longest_violation_hours, 3)} h` : '—'));
    });
    document.getElementById('permit-table').append(el('table', {}, el('thead', {}, head), el('tbody', {}, body)));
  }

  // The indices over the same window, a card each.
  function buildIndices() {
    const section = document.getElementById('indices');
    const indices = (experiments[mainExp] || {}).indices;
    if (!mainExp || !indices) {
      section.remove();
      return;
    }
    const cards = document.getElementById('index-cards');
    for (const [name, x] of Object.entries(indices).sort((a, b) => a[1].order - b[1].order)) {
      const card = el('div', { class: 'card', 'data-key': name }, el('div', { class: 'label' }, x.label), valueNode(x.value, x.unit, 4));
      const other = mainExp === 'dynamic' && experiments.steady && experiments.steady.indices ? experiments.steady.indices[name] : null;
      if (other) card.append(el('div', { class: 'sub' }, `Steady state ${fmt(other.value, 4)}`));
      cards.append(card);
    }
  }

  // ------------------------------------------------------------ what was run
  // The plant's units and streams (summary.streams, as the plant connects
  // them) drawn at fixed places, each stream with its mean flow.
  const UNIT_PLACES = {
    Municipality_1: { x: 70, y: 70, kind: 'end', label: 'Influent' },
    InletJunction: { x: 190, y: 70, kind: 'node' },
    AnaerobicTank: { x: 320, y: 70, kind: 'tank', label: 'Anaerobic' },
    AnoxicJunction: { x: 470, y: 70, kind: 'node' },
    AnoxicTank: { x: 600, y: 70, kind: 'tank', label: 'Anoxic' },
    AnoxicSplitter: { x: 740, y: 70, kind: 'node' },
    AeratedTank: { x: 880, y: 70, kind: 'tank', label: 'Aerated' },
    Permeate_1: { x: 1110, y: 70, kind: 'end', label: 'Permeate' },
    Overflow: { x: 1110, y: 125, kind: 'end', label: 'Overflow' },
    SludgeSplitter: { x: 880, y: 205, kind: 'node' },
    Waste_1: { x: 1110, y: 205, kind: 'end', label: 'Waste sludge' },
  };
  // Streams back upstream run below the line at their own height.
  const RETURN_ROUTES = { 'anoxic recycle': 150, 'sludge recycle': 205 };
  const SVG = 'http://www.w3.org/2000/svg';
  function svg(tag, attrs, text) {
    const node = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs || {})) node.setAttribute(k, v);
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function buildDiagram() {
    const holder = document.getElementById('diagram');
    const streams = Array.isArray(summary.streams) ? summary.streams : [];
    const flows = (experiments[mainExp] || {}).stream_flows || {};
    if (!streams.length) {
      document.getElementById('plant').remove();
      return;
    }
    const root = svg('svg', { viewBox: '0 0 1200 240', class: 'diagram', role: 'img', 'aria-label': 'The plant\'s units and streams' });
    root.append(svg('defs', {}), svg('g', { class: 'streams' }), svg('g', { class: 'units' }));
    const marker = svg('marker', { id: 'arrow', viewBox: '0 0 10 10', refX: '9', refY: '5', markerWidth: '7', markerHeight: '7', orient: 'auto-start-reverse' });
    marker.append(svg('path', { d: 'M 0 0 L 10 5 L 0 10 z', fill: '#5b6b7d' }));
    root.firstChild.append(marker);
    const edge = (u, side) => {
      const p = UNIT_PLACES[u];
      const half = p.kind === 'tank' ? 55 : p.kind === 'node' ? 6 : 0;
      return side === 'out' ? p.x + half : p.x - half;
    };
    for (const s of streams) {
      const a = UNIT_PLACES[s.from], b = UNIT_PLACES[s.to];
      if (!a || !b) continue;
      const q = flows[s.flow];
      let d, lx, ly;
      const route = RETURN_ROUTES[s.label];
      if (route !== undefined) {
        const down = a.kind === 'tank' ? a.y + 25 : a.y + 6;
        d = `M ${a.x} ${down} V ${route} H ${b.x} V ${b.y + 6}`;
        lx = (a.x + b.x) / 2; ly = route - 6;
      } else if (a.y === b.y) {
        d = `M ${edge(s.from, 'out')} ${a.y} H ${edge(s.to, 'in') - 4}`;
        lx = (edge(s.from, 'out') + edge(s.to, 'in')) / 2; ly = a.y - 8;
      } else {
        const from = b.y > a.y ? a.y + (a.kind === 'tank' ? 25 : 6) : a.y;
        d = b.x === a.x ? `M ${a.x} ${from} V ${b.y - 8}` : `M ${a.x + 20} ${from} V ${b.y} H ${edge(s.to, 'in') - 4}`;
        lx = b.x === a.x ? a.x + 8 : (a.x + b.x) / 2 + 40; ly = b.x === a.x ? (a.y + b.y) / 2 + 20 : b.y - 6;
      }
      const g = svg('g', { class: 'stream', 'data-flow': s.flow });
      g.append(svg('path', { d, fill: 'none', stroke: '#5b6b7d', 'stroke-width': '1.6', 'marker-end': 'url(#arrow)' }));
      const text = `${s.label ? s.label + ' ' : ''}${fmt(q, 3)} ${prettyUnit('m3/d')}`;
      g.append(svg('text', { x: lx, y: ly, 'text-anchor': b.x === a.x && route === undefined ? 'start' : 'middle', class: 'flow' }, text));
      root.children[1].append(g);
    }
    for (const [name, p] of Object.entries(UNIT_PLACES)) {
      const g = svg('g', { class: 'unit ' + p.kind, 'data-unit': name });
      if (p.kind === 'tank') {
        g.append(svg('rect', { x: p.x - 55, y: p.y - 25, width: 110, height: 50, rx: 6 }));
        g.append(svg('text', { x: p.x, y: p.y + 4, 'text-anchor': 'middle' }, p.label));
      } else if (p.kind === 'node') {
        g.append(svg('circle', { cx: p.x, cy: p.y, r: 6 }));
      } else {
        // Sources to the left of their point, sinks to the right.
        const source = streams.some((s) => s.from === name);
        g.append(svg('text', { x: source ? p.x - 6 : p.x + 6, y: p.y + 4, 'text-anchor': source ? 'end' : 'start' }, p.label));
      }
      root.children[2].append(g);
    }
    holder.append(root);
  }

  // The design and operating inputs that define the plant, and every other
  // input that differs from the default plant's.
  const KEY_INPUTS = [
    ['AnaerobicTank.Vol', 'Anaerobic tank volume'],
    ['AnoxicTank.Vol', 'Anoxic tank volume'],
    ['V_Min_Aerated', 'Aerated tank minimum volume'],
    ['AeratedTank.MembraneArea', 'Membrane area'],
    ['AnaerobicTank.T_Kernel', 'Temperature, anaerobic'],
    ['AnoxicTank.T_Kernel', 'Temperature, anoxic'],
    ['AeratedTank.T_Kernel', 'Temperature, aerated'],
    ['Municipality_1.Inflow(H2O)', 'Influent flow (constant)'],
    ['AnoxicSplitter.Demand', 'Anoxic recycle demand'],
    ['AeratedTank.SludgeDemand', 'Sludge withdrawal demand'],
    ['WasteTimer.Output1', 'Waste flow, first phase'],
    ['WasteTimer.Output2', 'Waste flow, second phase'],
    ['OxygenController.SetPoint', 'Oxygen set point'],
  ];
  function buildInputs() {
    const inputs = summary.inputs;
    if (!inputs || !inputs.values) {
      document.getElementById('inputs').remove();
      return;
    }
    const values = inputs.values;
    const shown = new Set();
    const rows = [];
    const row = (name, label) => {
      const x = values[name];
      if (!x || shown.has(name)) return;
      shown.add(name);
      const differs = x.default !== undefined && x.default !== x.value;
      rows.push(el('tr', { 'data-key': name, class: differs ? 'differs' : '' }, el('td', {}, label || name), el('td', { class: 'unit' }, prettyUnit(x.unit)),
        el('td', {}, fmt(x.value, 4)), el('td', {}, x.default === undefined ? '—' : differs ? fmt(x.default, 4) : 'same')));
    };
    for (const [name, label] of KEY_INPUTS) row(name, label);
    for (const name of Object.keys(values).sort()) {
      const x = values[name];
      if (x.default !== undefined && x.default !== x.value) row(name);
    }
    const lead = document.getElementById('inputs-lead');
    const differing = Object.values(values).filter((x) => x.default !== undefined && x.default !== x.value).length;
    lead.textContent = `The plant's design and operating inputs${differing ? `, and every input that differs from the default plant (${differing})` : '; every other input is the default plant\'s'}.` +
      (inputs.dynamic_days ? ` The dynamic experiment runs ${fmt(inputs.dynamic_days, 3)} d.` : '');
    const head = el('tr', {}, el('th', {}, 'Input'), el('th', {}, 'Unit'), el('th', {}, 'Value'), el('th', {}, 'Default plant'));
    document.getElementById('inputs-table').append(el('table', {}, el('thead', {}, head), el('tbody', {}, rows)));
  }

  function buildOperation() {
    const cards = document.getElementById('operation-cards');
    if (mainExp) {
      for (const item of OPERATION) {
        const a = average(mainExp, item.names);
        if (!a) continue;
        const card = el('div', { class: 'card' }, el('div', { class: 'label' }, item.label), valueNode(a.value, a.unit || item.unit, item.digits));
        const other = mainExp === 'dynamic' ? average('steady', item.names) : null;
        if (other) card.append(el('div', { class: 'sub' }, `Steady state ${fmt(other.value, item.digits || 3)}`));
        cards.append(card);
      }
    }
    // Every average of both experiments.
    const keys = [];
    for (const [key] of EXPERIMENTS) {
      for (const name of Object.keys((experiments[key] || {}).averages || {})) if (!keys.includes(name)) keys.push(name);
    }
    const holder = document.getElementById('averages-table');
    if (!keys.length) {
      document.getElementById('averages').remove();
      return;
    }
    const present = EXPERIMENTS.filter(([key]) => experiments[key] && experiments[key].averages);
    const head = el('tr', {}, el('th', {}, 'Average over the run'), el('th', {}, 'Unit'), present.map(([, label]) => el('th', {}, label)));
    const body = keys.map((name) => {
      const first = present.map(([key]) => experiments[key].averages[name]).find((x) => x) || {};
      return el('tr', {}, el('td', {}, name), el('td', { class: 'unit' }, prettyUnit(first.unit)),
        present.map(([key]) => {
          const a = experiments[key].averages[name];
          return el('td', {}, a ? fmt(a.value, 4) : '—');
        }));
    });
    holder.append(el('table', {}, el('thead', {}, head), el('tbody', {}, body)));
  }

  // ------------------------------------------------------------ balances
  const BALANCE_ROWS = [
    ['influent', 'Influent'],
    ['permeate', 'Permeate'],
    ['waste', 'Waste sludge'],
    ['overflow', 'Overflow'],
    ['stored_tanks', 'Stored in the tanks'],
    ['stored_lags', 'Stored in the recycle lags'],
    ['removed', 'Oxygen transferred'],
    ['error', 'Closure error'],
  ];
  // Closure the default plant holds: COD within 1 %, the others within 0.5 %.
  const CLOSURE_LIMIT = { water: 0.5, COD: 1, N: 0.5, P: 0.5 };

  function buildBalances() {
    const holder = document.getElementById('balance-tables');
    let any = false;
    for (const [key, label] of EXPERIMENTS) {
      const b = (experiments[key] || {}).balances;
      if (!b || !Array.isArray(b.quantities) || !b.quantities.length) continue;
      any = true;
      const q = b.quantities;
      const head = el('tr', {}, el('th', {}, ''), q.map((x) => el('th', {}, `${x.name} [${prettyUnit(x.unit)}]`)));
      const rows = BALANCE_ROWS.map(([field, text]) =>
        el('tr', { class: field === 'error' ? 'total' : '' }, el('td', {}, text), q.map((x) => el('td', {}, fmt(x[field], 4))))
      );
      rows.push(el('tr', {}, el('td', {}, 'Closure error [% of influent]'),
        q.map((x) => {
          const limit = CLOSURE_LIMIT[x.name] || 1;
          const ok = Math.abs(x.error_percent) <= limit;
          return el('td', {}, el('span', { class: 'badge' + (ok ? '' : ' bad') }, fmt(x.error_percent, 2) + ' %'));
        })));
      const t = b.turnover || {};
      const span = `day ${fmt(b.start_day, 4)} to ${fmt(b.end_day, 4)}, ${fmt(b.steps, 6).replace(/\.0+$/, '')} steps`;
      holder.append(el('div', { class: 'balance-card' },
        el('h3', {}, `${label} experiment`, el('span', { class: 'badge none', style: 'margin-left:8px' }, span)),
        el('table', {}, el('thead', {}, head), el('tbody', {}, rows)),
        el('div', { class: 'note' }, `Oxygen consumed by the biology ${fmt(t.oxygen_consumed, 4)} kg O₂ of ${fmt(t.oxygen_transferred, 4)} kg transferred; nitrogen gas formed ${fmt(t.nitrogen_gas_formed, 4)} kg N.`)));
    }
    if (!any) holder.append(el('p', { class: 'lead' }, 'No mass balances in the summary.'));
  }

  // ------------------------------------------------------------ plots
  const PALETTE = ['#0f7c8a', '#d1495b', '#e8a33d', '#4263eb', '#5c9e3e', '#8d5fd3', '#e07a5f', '#7d6b2d', '#c2255c', '#1098ad'];
  const REFERENCE = { color: '#7b8794', dash: [6, 5] };

  const INFLUENT_COD = ['S_I', 'S_F', 'S_A', 'X_I', 'X_S', 'X_H', 'X_PAO', 'X_PHA', 'X_AUT'];
  const ENERGY = [
    ['AeratedTank.AerationEnergy', 'Aeration'],
    ['AeratedTank.MixingEnergy', 'Mixing, aerated'],
    ['AnoxicTank.MixingEnergy', 'Mixing, anoxic'],
    ['AnaerobicTank.MixingEnergy', 'Mixing, anaerobic'],
    ['AeratedTank.PumpingEnergy', 'Permeate and sludge pumps'],
    ['SludgeSplitter.Energy', 'Waste pump'],
    ['AnoxicSplitter.Energy', 'Anoxic recycle'],
    ['AnaerobicTank.AerationEnergy', 'Aeration, anaerobic'],
    ['AnoxicTank.AerationEnergy', 'Aeration, anoxic'],
  ];

  // The calculated variables the summary lists, of the given formula
  // families, as plot series in the summary's order.
  const CALCULATED = Array.isArray(summary.calculated_variables) ? summary.calculated_variables : [];
  const calculatedSeries = (formulas) => CALCULATED.filter((c) => formulas.includes(c.formula))
    .map((c) => ({ label: c.label, col: c.name }));

  function plotDefinitions(table) {
    const col = (name) => table.col(name);
    const influentCod = () => {
      const q = col('Municipality_1.Inflow(H2O)');
      const parts = INFLUENT_COD.map((c) => col(`Municipality_1.Inflow(${c})`)).filter((x) => x);
      if (!q || !parts.length) return null;
      return q.values.map((qi, i) => {
        let sum = 0;
        for (const p of parts) sum += p.values[i];
        return qi === null || !isFinite(sum) ? null : (qi * sum) / 1000;
      });
    };
    const totalN = () => {
      const tkn = col('Permeate_1.TKN'), no = col('Permeate_1.C(S_NO)');
      if (!tkn || !no) return null;
      return tkn.values.map((v, i) => (v === null || no.values[i] === null ? null : v + no.values[i]));
    };
    // Energy counters are integrals since the start of the run; their slope
    // is the power drawn.
    const rate = (name) => () => {
      const c = col(name);
      if (!c) return null;
      const t = table.time;
      const out = c.values.map((v, i) => {
        const j = i === 0 ? 1 : i;
        if (j >= t.length) return null;
        const a = c.values[j - 1], b = c.values[j], dt = t[j] - t[j - 1];
        return a === null || b === null || !(dt > 0) ? null : (b - a) / dt;
      });
      return out.some((v) => v) ? out : null;  // an unused term stays out of the plot
    };
    return [
      { id: 'influent', title: 'Influent flow and COD load', series: [
        { label: 'Influent flow', col: 'Municipality_1.Inflow(H2O)' },
        { label: 'COD load', unit: 'kg COD/d', calc: influentCod },
      ] },
      { id: 'effluent-nutrients', title: 'Effluent nitrogen and phosphorus', series: [
        { label: 'NH₄-N', col: 'Permeate_1.C(S_NH)' },
        { label: 'NO₃-N', col: 'Permeate_1.C(S_NO)' },
        { label: 'Total N (TKN + NO₃-N)', unit: (col('Permeate_1.TKN') || {}).unit || 'g N/m3', calc: totalN },
        { label: 'Total P', col: 'Permeate_1.TP' },
        { label: 'PO₄-P', col: 'Permeate_1.C(S_PO)' },
      ] },
      { id: 'effluent-cod', title: 'Effluent COD and suspended solids', series: [
        { label: 'COD', col: 'Permeate_1.COD' },
        { label: 'TSS', col: 'Permeate_1.TSS' },
      ] },
      { id: 'oxygen', title: 'Dissolved oxygen and aeration (aerated tank)', series: [
        { label: 'Dissolved oxygen', col: 'AeratedTank.C(S_O)' },
        { label: 'Set point', col: 'OxygenController.SetPoint', ...REFERENCE },
        { label: 'KLa', col: 'AeratedTank.KLa' },
      ] },
      { id: 'volume', title: 'Aerated tank volume', series: [
        { label: 'Volume', col: 'AeratedTank.V' },
        { label: 'V_Min', col: 'AeratedTank.V_Min', ...REFERENCE },
      ] },
      { id: 'flows', title: 'Aerated tank outflows', series: [
        { label: 'Permeate', col: 'AeratedTank.PermeateFlow' },
        { label: 'Sludge withdrawal', col: 'AeratedTank.SludgeFlow' },
        { label: 'Overflow', col: 'AeratedTank.OverflowFlow' },
        { label: 'Waste sludge', col: 'Waste_1.Q_Inflow' },
      ] },
      { id: 'mlss', title: 'Mixed liquor suspended solids', series: calculatedSeries(['suspended solids']) },
      { id: 'retention', title: 'Sludge age and hydraulic retention times',
        series: calculatedSeries(['sludge age', 'actual retention time', 'nominal retention time']) },
      { id: 'tank-nitrogen', title: 'Ammonium and nitrate in the tanks', series: [
        { label: 'NH₄-N anaerobic', col: 'AnaerobicTank.C(S_NH)' },
        { label: 'NH₄-N anoxic', col: 'AnoxicTank.C(S_NH)' },
        { label: 'NH₄-N aerated', col: 'AeratedTank.C(S_NH)' },
        { label: 'NO₃-N anaerobic', col: 'AnaerobicTank.C(S_NO)' },
        { label: 'NO₃-N anoxic', col: 'AnoxicTank.C(S_NO)' },
        { label: 'NO₃-N aerated', col: 'AeratedTank.C(S_NO)' },
      ] },
      { id: 'energy', title: 'Energy use', series: ENERGY.map(([name, label]) => ({
        label, unit: 'kWh/d', calc: rate(name),
      })) },
    ];
  }

  function resultsTable(csv) {
    if (!csv || !Array.isArray(csv.columns) || !csv.columns.length) return null;
    const index = new Map();
    csv.names.forEach((n, i) => index.set(n, i));
    return {
      time: csv.columns[0],
      col(name) {
        const i = index.get(name);
        return i === undefined ? null : { values: csv.columns[i], unit: csv.units[i] };
      },
    };
  }

  // The plots of one experiment's CSV into its section; `ids` selects among
  // the definitions (all when absent). Returns the plots to draw.
  function buildPlots(source, sectionId, ids) {
    const section = document.getElementById(sectionId);
    const grid = section.querySelector('.plot-grid');
    const lead = section.querySelector('.lead');
    const table = resultsTable(data[source]);
    if (!table) {
      section.remove();
      return [];
    }
    const t = table.time;
    lead.textContent = `${t.length} output rows from day ${fmt(t[0], 3)} to day ${fmt(t[t.length - 1], 4)}.` +
      (source === 'dynamic' ? ' Drag across a plot to zoom in, double-click to zoom out.' : '');
    const plots = [];
    for (const def of plotDefinitions(table)) {
      if (ids && !ids.includes(def.id)) continue;
      const series = [];
      for (const s of def.series) {
        let values = null, unit = s.unit;
        if (s.calc) {
          values = s.calc();
        } else {
          const c = table.col(s.col);
          if (c) {
            values = c.values;
            unit = c.unit;
          }
        }
        if (values && values.some((v) => v !== null)) series.push({ ...s, values, unit: unit || '' });
      }
      const box = el('div', { class: 'plot', id: `plot-${source}-${def.id}`, 'data-expected-series': String(series.length) });
      box.append(el('h3', {}, def.title));
      grid.append(box);
      if (!series.length) {
        box.append(el('div', { class: 'empty' }, 'Not among the output variables of this run.'));
        box.dataset.drawnSeries = '0';
        continue;
      }
      plots.push({ box, def, series, time: t });
    }
    return plots;
  }

  function axisOptions(scale, unit, side, grid) {
    return {
      scale,
      side,
      label: prettyUnit(unit),
      labelSize: 22,
      labelFont: '600 12px system-ui, sans-serif',
      font: '12px system-ui, sans-serif',
      stroke: '#5f6b7a',
      size: 56,
      grid: { show: grid, stroke: '#eef1f4', width: 1 },
      ticks: { show: true, stroke: '#d5dbe1', width: 1, size: 4 },
      values: tickValues,
    };
  }

  function drawPlots(plots) {
    const charts = [];
    const watch = NerolaPage.drawWatch(() => finish(charts));
    for (const { box, series, time } of plots) {
      // One scale per dimension; the first on the left, the others right.
      const units = [];
      for (const s of series) {
        const key = axisUnit(s.unit);
        if (!units.find((x) => x.key === key)) units.push({ key, label: s.unit });
        else if (units.find((x) => x.key === key).label !== s.unit) units.find((x) => x.key === key).label = key;
      }
      const axes = [{
        label: 'time [d]', labelSize: 22, labelFont: '600 12px system-ui, sans-serif', font: '12px system-ui, sans-serif',
        stroke: '#5f6b7a', grid: { stroke: '#eef1f4', width: 1 }, ticks: { stroke: '#d5dbe1', width: 1, size: 4 },
        values: tickValues,
      }];
      units.forEach((unit, i) => axes.push(axisOptions('y' + i, unit.label, i === 0 ? 3 : 1, i === 0)));
      // Legend values show while the cursor is over the plot.
      const uSeries = [{ label: 'Day', value: (u, v) => (v === null || v === undefined ? '' : fmt(v, 4)) }];
      series.forEach((s, i) => {
        const color = s.color || PALETTE[i % PALETTE.length];
        const scale = 'y' + units.findIndex((x) => x.key === axisUnit(s.unit));
        uSeries.push({
          label: `${s.label} [${prettyUnit(s.unit)}]`,
          scale,
          stroke: color,
          width: s.dash ? 1.5 : 2,
          dash: s.dash,
          points: { show: false },
          value: (u, v) => (v === null || v === undefined ? '' : fmt(v, 4)),
        });
      });
      const width = () => Math.max(320, box.clientWidth - 24);
      const scales = { x: { time: false } };
      units.forEach((unit, i) => {
        scales['y' + i] = { range: (u, min, max) => uPlot.rangeNum(min, max, 0.1, true) };
      });
      const opts = {
        width: width(),
        height: 270,
        scales,
        axes,
        series: uSeries,
        legend: { live: true },
        cursor: { drag: { x: true, y: false }, points: { size: 6 } },
        hooks: watch.hooks(box),
      };
      const chart = new uPlot(opts, [time, ...series.map((s) => s.values)], box);
      charts.push({ chart, box, width });
    }
    watch.settle();
  }

  function finish(charts) {
    status.done(charts.length);
    // Plots follow the width of their cards.
    if (window.ResizeObserver) {
      const observer = new ResizeObserver(() => {
        for (const c of charts) {
          const w = c.width();
          if (Math.abs(w - c.chart.width) > 2) c.chart.setSize({ width: w, height: c.chart.height });
        }
      });
      for (const grid of document.querySelectorAll('.plot-grid')) observer.observe(grid);
    }
  }

  function buildFooter() {
    const f = document.getElementById('footer');
    f.append(
      el('div', {}, `Results from ${data.folder || 'the output folder'}: summary.json, steady.csv, dynamic.csv.`),
      el('div', {}, 'Averages of effluent concentrations are weighted by the permeate flow; energy per m³ is all energy used over the run divided by the permeate volume.')
    );
  }

  try {
    buildHeader();
    buildDiagram();
    buildInputs();
    buildEffluent();
    buildPermit();
    buildIndices();
    buildOperation();
    buildBalances();
    buildFooter();
    const plots = [
      ...buildPlots('dynamic', 'plots-dynamic'),
      ...buildPlots('steady', 'plots-steady', ['effluent-nutrients', 'mlss', 'retention', 'oxygen']),
    ];
    drawPlots(plots);
  } catch (e) {
    status.note(e && e.stack ? e.stack : e);
  }
})();
