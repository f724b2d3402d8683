'use strict';
// Everything from the database is put in as text (textContent), never as markup.

const PHASE_TEXT_COLOUR = '#fffbf0';
let clocks = [];
let clocksAt = 0;
let shownRacks = '';

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function clockText(seconds) {
  const s = Math.max(0, Math.floor(seconds)) % 86400;
  const pad = (n) => String(n).padStart(2, '0');
  return Math.floor(s / 3600) + ':' + pad(Math.floor(s / 60) % 60) + ':' + pad(s % 60);
}

function rackCard(rack, index) {
  const card = el('div', 'rack');
  card.dataset.stock = rack.stock;
  const band = el('div', 'band');
  band.style.backgroundColor = /^#[0-9a-f]{6}$/.test(rack.colour) ? rack.colour : '#a0a0a4';
  band.style.color = PHASE_TEXT_COLOUR;
  band.append(el('span', null, 'Выборка № ' + rack.stock), el('span', null, rack.model),
              el('span', null, rack.phaseText));
  const clock = el('span', 'clock');
  clock.dataset.index = index;
  band.append(clock);
  card.append(band);
  let summary = 'Слышно ' + rack.heard + ' из ' + rack.placed;
  if (rack.silent > 0) summary += ', молчат ' + rack.silent;
  card.append(el('div', 'summary', summary));
  const grid = el('table', 'grid');
  for (let r = 0; r < rack.rows; ++r) {
    const tr = el('tr');
    for (let c = 0; c < rack.cols; ++c) {
      const [id, count, silent] = rack.cells[r * rack.cols + c] || ['', 0, 0];
      const td = el('td', count > 0 ? 'heard' : null);
      if (silent) td.classList.add('silent');
      td.dataset.pos = (r + 1) + ',' + (c + 1);
      td.dataset.id = id;
      td.dataset.count = count;
      td.append(el('span', 'id', id));
      if (count > 0) td.append(el('span', 'count', count));
      if (silent) td.title = 'Молчит дольше допустимого';
      tr.append(td);
    }
    grid.append(tr);
  }
  card.append(grid);
  return card;
}

function showClocks() {
  const passed = (Date.now() - clocksAt) / 1000;
  for (const node of document.querySelectorAll('.clock')) {
    const base = clocks[Number(node.dataset.index)];
    node.textContent = 'Время теста: ' + clockText((base || 0) + passed);
  }
}

function renderLive(live) {
  const error = document.getElementById('live-error');
  error.hidden = !live.error;
  error.textContent = live.error ? 'Ошибка БД: ' + live.error : '';
  const racks = document.getElementById('racks');
  racks.replaceChildren(...(live.racks || []).map(rackCard));
  document.getElementById('no-racks').hidden = (live.racks || []).length > 0 || !!live.error;
  clocks = live.clocks || [];
  clocksAt = Date.now();
  document.getElementById('now').textContent = live.now || '';
  // When the racks last changed on the page: the tests read it as the latency.
  const racksText = JSON.stringify(live.racks || []);
  if (racksText !== shownRacks) document.body.dataset.changedAt = Date.now();
  shownRacks = racksText;
  showClocks();
}

function cell(text, className) {
  return el('td', className, text);
}

function renderFinished(rows) {
  const body = document.querySelector('#finished tbody');
  body.replaceChildren(...rows.map((s) => {
    const tr = el('tr');
    tr.dataset.stock = s.stock;
    tr.append(cell(s.stock, 'number'), cell(s.model), cell(s.finished), cell(s.good, 'number'),
              cell(s.bad, 'number'), cell(s.untested, 'number'));
    return tr;
  }));
}

function renderYield(rows) {
  const body = document.querySelector('#yield tbody');
  body.replaceChildren(...rows.map((y) => {
    const tr = el('tr');
    tr.dataset.model = y.model;
    tr.dataset.first = y.first;
    tr.dataset.firstGood = y.firstGood;
    tr.dataset.yield = y.yield === null ? '' : y.yield;
    tr.append(cell(y.model), cell(y.first, 'number'), cell(y.firstGood, 'number'),
              cell(y.yield === null ? '—' : y.yield.toFixed(1).replace('.', ','), 'number'));
    return tr;
  }));
}

function renderPareto(models) {
  const box = document.getElementById('pareto');
  box.replaceChildren(...models.map((m) => {
    const part = el('div', 'model');
    part.dataset.model = m.model;
    part.append(el('h3', null, (m.model || 'Без модели') + ': отказов ' + m.failed));
    if (m.causes.length === 0) return part;
    const table = el('table');
    const head = el('tr');
    head.append(el('th', null, 'Причина'), el('th', null, 'Отказов'), el('th', null, 'Накопленная доля, %'),
                el('th'));
    table.append(head);
    const top = m.causes[0].count;
    for (const c of m.causes) {
      const tr = el('tr');
      tr.dataset.cause = c.cause;
      tr.dataset.count = c.count;
      const bar = el('span', 'bar');
      bar.style.width = Math.round(200 * c.count / top) + 'px';
      const barCell = el('td');
      barCell.append(bar);
      tr.append(cell(c.caption), cell(c.count, 'number'),
                cell(c.cumulative.toFixed(1).replace('.', ','), 'number'), barCell);
      table.append(tr);
    }
    part.append(table);
    return part;
  }));
}

async function loadStats() {
  const from = document.getElementById('from').value;
  const to = document.getElementById('to').value;
  const error = document.getElementById('stats-error');
  try {
    // From the origin: a page opened as https://user:password@host/ may not
    // fetch a path relative to its own address, which carries the password.
    const reply = await fetch(location.origin + '/api/stats?from=' + encodeURIComponent(from) + '&to=' + encodeURIComponent(to),
                              {credentials: 'same-origin'});
    if (!reply.ok) throw new Error(await reply.text());
    const stats = await reply.json();
    error.hidden = !stats.error;
    error.textContent = stats.error ? 'Ошибка БД: ' + stats.error : '';
    renderFinished(stats.finished || []);
    renderYield(stats.yield || []);
    renderPareto(stats.pareto || []);
    document.body.dataset.statsAt = Date.now();
  } catch (e) {
    error.hidden = false;
    error.textContent = 'Не удалось получить данные: ' + e.message;
  }
}

function isoDate(d) {
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

function start() {
  const params = new URLSearchParams(location.search);
  const today = new Date();
  const monthAgo = new Date(today.getTime() - 30 * 86400000);
  document.getElementById('from').value = params.get('from') || isoDate(monthAgo);
  document.getElementById('to').value = params.get('to') || isoDate(today);
  document.getElementById('period').addEventListener('submit', (e) => { e.preventDefault(); loadStats(); });
  loadStats();
  setInterval(loadStats, 60000);
  setInterval(showClocks, 1000);

  const link = document.getElementById('link');
  const events = new EventSource('/events');
  events.addEventListener('live', (e) => {
    link.textContent = 'Данные обновляются';
    link.className = 'link ok';
    renderLive(JSON.parse(e.data));
  });
  events.onerror = () => {
    link.textContent = 'Нет связи с сервером, повтор…';
    link.className = 'link lost';
  };
}

document.addEventListener('DOMContentLoaded', start);
