// The page of --format html: reads the result from the data block and draws the summary, the
// tree of occurrences (a virtual list: only the rows in view are in the document) and the
// search. Every text from the result is set as text content, never as markup.
'use strict';
(function () {
  const ROW = 22;  // the height of a row in pixels, as in page.css
  const MAX_HEIGHT = 15000000;  // browsers lay out no element much taller than 33M pixels
  const FIRST_ROWS = 200;  // the first levels are opened while they show at most this many rows
  const SHOWN_MATCHES = 200;
  const SAME = 1, ONLY_LEFT = 2, ONLY_RIGHT = 4, CHANGED = 8;

  const block = document.getElementById('data');
  let data;
  try {
    data = JSON.parse(block.textContent);
  } catch (e) {
    // A browser reads at most about 512 MB of text at once (Chromium's longest string).
    document.getElementById('status').textContent = 'This browser cannot read the result that ' +
        'the page holds (' + e.message + '): write it with --format jsonl, or in parts.';
    throw e;
  }
  block.textContent = '';  // the text is read: its memory goes back
  const byId = (id) => document.getElementById(id);

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = String(text);
    return e;
  }
  const plural = (n, one, many) => n.toLocaleString('en') + ' ' + (n === 1 ? one : many);

  // --- the result: identifiers once each, the occurrences as indices into them ----------------
  const ids = data.ids, names = data.names, types = data.types;
  const typeOf = Int32Array.from(data.type);
  const parent = Int32Array.from(data.parent);
  const object = Int32Array.from(data.object);
  const instance = Int32Array.from(data.instance);
  const ends = Int32Array.from(data.ends);
  const compared = Array.isArray(data.marks);
  const marks = compared ? Uint8Array.from(data.marks) : null;
  const n = parent.length;
  const hasPaths = !data.listed;

  const isInstanceType = types.map((t) => /instance$/i.test(t));
  const nameOf = (e) => (e < 0 ? '(none)' : names[e] || ids[e]);
  const typeText = (e) => (e < 0 ? '' : types[typeOf[e]]);

  // Depths, paths below each node and, in a comparison, the marks below it: a parent always
  // comes before its children.
  const depth = new Int32Array(n);
  const below = new Float64Array(n);
  const mask = new Uint8Array(n);
  const childCount = new Int32Array(n + 1);
  for (let x = 0; x < n; x++) {
    const p = parent[x];
    depth[x] = p < 0 ? 0 : depth[p] + 1;
    childCount[(p < 0 ? n : p)]++;
  }
  for (let x = n - 1; x >= 0; x--) {
    below[x] += ends[x];
    if (compared) mask[x] |= marks[x];
    const p = parent[x];
    if (p >= 0) {
      below[p] += below[x];
      mask[p] |= mask[x];
    }
  }
  // The children of each node in order, as one list (n stands for the top, whose children are
  // the roots).
  const childStart = new Int32Array(n + 2);
  for (let x = 0; x <= n; x++) childStart[x + 1] = childStart[x] + childCount[x];
  const children = new Int32Array(n);
  const position = new Int32Array(n);
  {
    const fill = childStart.slice(0, n + 1);
    for (let x = 0; x < n; x++) {
      const p = parent[x] < 0 ? n : parent[x];
      position[x] = fill[p] - childStart[p];
      children[fill[p]++] = x;
    }
  }
  const was = new Map();
  if (compared) {
    for (let i = 0; i + 2 < data.was.length; i += 3) {
      was.set(data.was[i], [data.was[i + 1], data.was[i + 2]]);
    }
  }
  data.parent = data.object = data.instance = data.ends = data.type = data.marks = null;

  // --- the summary --------------------------------------------------------------------------
  const summary = data.summary;
  const failed = typeof summary.rc === 'number' && summary.rc < 0;
  byId('title').textContent = 'advfilter ' + data.command;
  document.title = 'advfilter ' + data.command + (failed ? ': failed' : '');
  if (typeof summary.rc === 'number') {
    byId('status').textContent = (failed ? 'Failed' : 'Succeeded') + ': rc ' + summary.rc +
        (summary.rc_hex ? ' (' + summary.rc_hex + ')' : '');
  }
  byId('status').className = failed ? 'failed' : 'succeeded';
  if (typeof summary.cause === 'string') {
    byId('cause').hidden = false;
    byId('cause').textContent = summary.cause;
  }

  function table(caption, headings, rows, className) {
    const t = el('table', className);
    if (caption) t.append(el('caption', '', caption));
    const head = el('tr');
    for (const h of headings) head.append(el('th', '', h));
    t.append(head);
    for (const cells of rows) {
      const tr = el('tr');
      cells.forEach((c, i) => tr.append(el(i === 0 ? 'th' : 'td', '', c)));
      tr.firstChild.scope = 'row';
      t.append(tr);
    }
    return t;
  }
  function fact(label, text) {
    const tr = el('tr');
    tr.append(el('th', '', label), el('td', '', text));
    byId('facts').append(tr);
  }

  const rootNames = data.roots.map((e) => nameOf(e) + (typeText(e) ? ' (' + typeText(e) + ')' : ''));
  if (rootNames.length > 0) {
    fact(rootNames.length === 1 ? 'root' : 'roots (' + rootNames.length + ')',
        rootNames.slice(0, 20).join(', ') + (rootNames.length > 20 ? ', ...' : ''));
  }
  // A comparison's sides: where each came from and its figures.
  const sides = ['left', 'right'].filter((side) => summary[side] && typeof summary[side] === 'object');
  if (sides.length > 0) {
    const figure = (v) => (typeof v === 'number' ? v.toLocaleString('en') : v === undefined ? '' : String(v));
    byId('summary').insertBefore(table('Sides', ['side', 'source', 'rc', 'paths', 'occurrences', 'distinct objects'],
        sides.map((side) => {
          const s = summary[side];
          return [side, figure(s.source), figure(s.rc), figure(s.paths), figure(s.occurrences), figure(s.distinct_objects)];
        }), 'sides'), byId('counts'));
  }

  // Counts: the occurrences (every node), the distinct objects (instances aside), by level
  // and by type.
  {
    const objectIds = new Set();
    const byLevel = [];
    const byType = new Map();
    for (let x = 0; x < n; x++) {
      const e = object[x];
      byLevel[depth[x]] = (byLevel[depth[x]] || 0) + 1;
      const t = typeText(e) || '(no type)';
      if (!byType.has(t)) byType.set(t, [0, new Set()]);
      const entry = byType.get(t);
      entry[0]++;
      if (e >= 0 && !isInstanceType[typeOf[e]]) {
        objectIds.add(ids[e]);
        entry[1].add(ids[e]);
      }
    }
    const lines = [];
    if (hasPaths) {
      lines.push(['paths', summary.paths !== undefined ? summary.paths : ends.reduce((a, b) => a + b, 0)]);
      lines.push(['occurrences', n]);
    } else {
      lines.push([data.listed, n]);
    }
    lines.push(['distinct objects', objectIds.size]);
    if (compared) {
      const byMark = [[ONLY_LEFT, 'only left'], [ONLY_RIGHT, 'only right'], [CHANGED, 'changed'], [SAME, 'same']];
      for (const [bit, label] of byMark) {
        let count = 0;
        // Identical paths that end at one occurrence share its marks.
        for (let x = 0; x < n; x++) if (marks[x] & bit) count += marks[x] === bit ? ends[x] : 1;
        lines.push([label + ' (paths)', count]);
      }
    }
    const counts = byId('counts');
    counts.append(table('Counts', ['', 'number'], lines.map(([k, v]) => [k, v.toLocaleString('en')])));
    if (hasPaths) {
      counts.append(table('By level', ['level', 'occurrences'],
          byLevel.map((c, d) => [d === 0 ? '0 (roots)' : String(d), c.toLocaleString('en')])));
    }
    counts.append(table('By type', ['type', hasPaths ? 'occurrences' : 'identifiers', 'distinct objects'],
        [...byType].sort((a, b) => b[1][0] - a[1][0])
            .map(([t, [c, s]]) => [t, c.toLocaleString('en'), s.size.toLocaleString('en')])));
  }

  function section(holder, title, count, open, content) {
    const d = el('details');
    d.open = open;
    d.append(el('summary', '', title + ' (' + count + ')'), content);
    byId(holder).append(d);
  }
  const errors = Array.isArray(summary.errors) ? summary.errors : [];
  if (errors.length > 0) {
    section('errors', 'Errors', errors.length, true, table('', ['key', 'severity', 'message'],
        errors.map((e) => [String(e.key), String(e.severity), String(e.message)]), 'errors'));
  }
  const exchanges = Array.isArray(summary.exchanges) ? summary.exchanges : [];
  if (exchanges.length > 0) {
    const status = (x) => (x.status === null ? 'no answer' : String(x.status)) +
        (x.error ? ': ' + x.error : '') + (x.partial ? ' (partial: ' + x.partial + ')' : '');
    section('exchanges', 'Exchanges', exchanges.length, exchanges.length <= 20,
        table('', ['method', 'target', 'status', 'ms', 'bytes sent', 'bytes received'],
            exchanges.map((x) => [String(x.method), String(x.url), status(x), String(x.ms),
              Number(x.bytes_sent).toLocaleString('en'), Number(x.bytes_received).toLocaleString('en')]),
            'exchanges'));
  }

  // --- the tree: a virtual list of the open rows --------------------------------------------
  const tree = byId('tree');
  const spacer = byId('spacer');
  const open = new Uint8Array(n);
  let rows = new Int32Array(0);  // the nodes shown, in order
  let active = -1;               // the node that the keyboard is on
  let differencesOnly = false;
  const pool = [];

  byId('tree-title').textContent = hasPaths ? 'Occurrences' : data.listed || 'Objects';
  if (compared) {
    byId('differences').hidden = false;
    tree.classList.add('compared');
  }

  const childrenOf = (x) => children.subarray(childStart[x], childStart[x + 1]);
  const shown = (x) => !differencesOnly || (mask[x] & ~SAME) !== 0;
  const hasChildren = (x) => childStart[x + 1] > childStart[x];

  // The rows below `x` (n: the top) as they show with the nodes open now, appended to `out`.
  function collect(x, out) {
    const stack = [];
    const push = (y) => {
      const c = childrenOf(y);
      for (let i = c.length - 1; i >= 0; i--) if (shown(c[i])) stack.push(c[i]);
    };
    push(x);
    while (stack.length > 0) {
      const y = stack.pop();
      out.push(y);
      if (open[y]) push(y);
    }
    return out;
  }
  function rebuild() {
    rows = Int32Array.from(collect(n, []));
  }
  function rowOf(x) {
    return rows.indexOf(x);
  }
  function setOpen(x, wanted) {
    if (!hasChildren(x) || !!open[x] === wanted) return;
    open[x] = wanted ? 1 : 0;
    const r = rowOf(x);
    if (r < 0) return;
    let changed;
    if (wanted) {
      const added = collect(x, []);
      changed = new Int32Array(rows.length + added.length);
      changed.set(rows.subarray(0, r + 1));
      changed.set(added, r + 1);
      changed.set(rows.subarray(r + 1), r + 1 + added.length);
    } else {
      let end = r + 1;
      while (end < rows.length && depth[rows[end]] > depth[x]) end++;
      changed = new Int32Array(rows.length - (end - r - 1));
      changed.set(rows.subarray(0, r + 1));
      changed.set(rows.subarray(end), r + 1);
    }
    rows = changed;
    draw();
  }

  function markOf(x) {
    const m = ends[x] > 0 ? marks[x] : mask[x];
    if (m === ONLY_LEFT) return ['-', 'only left', 'm-left'];
    if (m === ONLY_RIGHT) return ['+', 'only right', 'm-right'];
    if (m === CHANGED) return ['~', 'changed', 'm-changed'];
    if (m === SAME) return ['', 'same', 'm-same'];
    return ['*', 'differences below', 'm-mixed'];
  }
  function makeRow() {
    const row = el('div', 'row');
    row.setAttribute('role', 'treeitem');
    for (const part of ['twisty', 'mark', 'name', 'instance', 'type', 'was', 'count']) {
      row.append(el('span', part));
    }
    tree.append(row);
    return row;
  }
  function fill(row, x) {
    const [twisty, mark, name, inst, type, wasText, count] = row.children;
    row.hidden = false;
    row.id = 'node-' + x;
    row.dataset.node = x;
    row.setAttribute('aria-level', depth[x] + 1);
    const p = parent[x] < 0 ? n : parent[x];
    row.setAttribute('aria-setsize', childStart[p + 1] - childStart[p]);
    row.setAttribute('aria-posinset', position[x] + 1);
    row.setAttribute('aria-selected', x === active ? 'true' : 'false');
    if (hasChildren(x)) {
      row.setAttribute('aria-expanded', open[x] ? 'true' : 'false');
    } else {
      row.removeAttribute('aria-expanded');
    }
    row.style.paddingLeft = (4 + depth[x] * 18) + 'px';
    twisty.textContent = hasChildren(x) ? (open[x] ? '\u25be' : '\u25b8') : '';
    const e = object[x], i = instance[x];
    name.textContent = nameOf(e);
    inst.textContent = i < 0 ? '' : '[' + nameOf(i) + ']';
    type.textContent = typeText(e) ? '(' + typeText(e) + ')' : '';
    const before = was.get(x);
    wasText.textContent = before ? 'left: ' + nameOf(before[0]) +
        (before[1] >= 0 ? ' [' + nameOf(before[1]) + ']' : '') +
        (typeText(before[0]) ? ' (' + typeText(before[0]) + ')' : '') : '';
    count.textContent = hasPaths ? plural(below[x], 'path', 'paths') : '';
    row.className = 'row' + (x === active ? ' active' : '');
    mark.textContent = '';
    mark.removeAttribute('title');
    if (compared) {
      const [symbol, label, className] = markOf(x);
      mark.textContent = symbol;
      mark.title = label;
      row.classList.add(className);
    }
  }

  // Only the rows in view are in the document: a spacer gives the list its height, and the
  // rows of the pool are placed over it.
  function firstShown() {
    const full = rows.length * ROW;
    if (full <= MAX_HEIGHT) return Math.floor(tree.scrollTop / ROW);
    const range = MAX_HEIGHT - tree.clientHeight;
    const fraction = range > 0 ? tree.scrollTop / range : 0;
    return Math.floor(fraction * Math.max(0, rows.length - Math.floor(tree.clientHeight / ROW)));
  }
  function topOf(i, first) {
    return rows.length * ROW <= MAX_HEIGHT ? i * ROW : tree.scrollTop + (i - first) * ROW;
  }
  function draw() {
    spacer.style.height = Math.min(rows.length * ROW, MAX_HEIGHT) + 'px';
    const count = Math.ceil(tree.clientHeight / ROW) + 1;
    const first = Math.max(0, Math.min(firstShown(), rows.length - 1));
    while (pool.length < count) pool.push(makeRow());
    let activeShown = false;
    pool.forEach((row, k) => {
      const i = first + k;
      if (k >= count || i >= rows.length) {
        row.hidden = true;
        row.removeAttribute('id');
        return;
      }
      fill(row, rows[i]);
      row.style.top = topOf(i, first) + 'px';
      if (rows[i] === active) activeShown = true;
    });
    if (activeShown) {
      tree.setAttribute('aria-activedescendant', 'node-' + active);
    } else {
      tree.removeAttribute('aria-activedescendant');
    }
  }
  // Scrolls so that row `r` is in view.
  function scrollToRow(r) {
    const full = rows.length * ROW;
    const view = tree.clientHeight;
    if (full <= MAX_HEIGHT) {
      if (r * ROW < tree.scrollTop) tree.scrollTop = r * ROW;
      else if ((r + 1) * ROW > tree.scrollTop + view) tree.scrollTop = (r + 1) * ROW - view;
    } else {
      const inView = Math.floor(view / ROW);
      const first = firstShown();
      if (r < first || r >= first + inView) {
        const range = MAX_HEIGHT - view;
        const target = Math.max(0, r - Math.floor(inView / 2));
        tree.scrollTop = range * target / Math.max(1, rows.length - inView);
      }
    }
    draw();
  }
  function setActive(x) {
    active = x;
    const r = rowOf(x);
    if (r >= 0) scrollToRow(r); else draw();
  }

  let pending = false;
  tree.addEventListener('scroll', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      draw();
    });
  });
  window.addEventListener('resize', () => draw());
  tree.addEventListener('click', (event) => {
    const row = event.target.closest('.row');
    if (!row) return;
    const x = Number(row.dataset.node);
    active = x;
    if (hasChildren(x)) setOpen(x, !open[x]);
    draw();
    tree.focus();
  });
  tree.addEventListener('keydown', (event) => {
    if (rows.length === 0) return;
    let r = rowOf(active);
    if (r < 0) r = 0;
    const x = rows[r];
    active = x;
    const page = Math.max(1, Math.floor(tree.clientHeight / ROW) - 1);
    switch (event.key) {
      case 'ArrowDown': setActive(rows[Math.min(rows.length - 1, r + 1)]); break;
      case 'ArrowUp': setActive(rows[Math.max(0, r - 1)]); break;
      case 'PageDown': setActive(rows[Math.min(rows.length - 1, r + page)]); break;
      case 'PageUp': setActive(rows[Math.max(0, r - page)]); break;
      case 'Home': setActive(rows[0]); break;
      case 'End': setActive(rows[rows.length - 1]); break;
      case 'ArrowRight':
        if (hasChildren(x) && !open[x]) setOpen(x, true);
        else if (hasChildren(x) && r + 1 < rows.length && parent[rows[r + 1]] === x) setActive(rows[r + 1]);
        else setActive(x);
        break;
      case 'ArrowLeft':
        if (hasChildren(x) && open[x]) setOpen(x, false);
        else if (parent[x] >= 0) setActive(parent[x]);
        else setActive(x);
        break;
      case 'Enter':
      case ' ':
        setOpen(x, !open[x]);
        draw();
        break;
      default:
        return;
    }
    event.preventDefault();
  });
  // The keyboard starts on the first row in view, where the view is.
  tree.addEventListener('focus', () => {
    if (active >= 0 || rows.length === 0) return;
    active = rows[Math.max(0, Math.min(rows.length - 1, firstShown()))];
    draw();
  });

  function openAll(wanted) {
    for (let x = 0; x < n; x++) open[x] = wanted && hasChildren(x) ? 1 : 0;
    rebuild();
    draw();
  }
  byId('open-all').addEventListener('click', () => openAll(true));
  byId('close-all').addEventListener('click', () => openAll(false));
  byId('differences-only').addEventListener('change', (event) => {
    differencesOnly = event.target.checked;
    rebuild();
    draw();
  });

  // Opens the first levels while they show at most FIRST_ROWS rows, the roots at least.
  function openFirstLevels() {
    const perLevel = [];
    for (let x = 0; x < n; x++) perLevel[depth[x]] = (perLevel[depth[x]] || 0) + 1;
    let shownRows = perLevel[0] || 0;
    for (let d = 0; d + 1 < perLevel.length; d++) {
      if (d > 0 && shownRows + perLevel[d + 1] > FIRST_ROWS) break;
      shownRows += perLevel[d + 1];
      for (let x = 0; x < n; x++) if (depth[x] === d && hasChildren(x)) open[x] = 1;
    }
    rebuild();
  }

  // --- the search ----------------------------------------------------------------------------
  let lowered = null;
  const results = byId('results');
  function label(x) {
    const i = instance[x];
    return nameOf(object[x]) + (i < 0 ? '' : ' [' + nameOf(i) + ']');
  }
  function reveal(x) {
    for (let p = parent[x]; p >= 0; p = parent[p]) open[p] = 1;
    if (differencesOnly && !shown(x)) {
      differencesOnly = false;
      byId('differences-only').checked = false;
    }
    rebuild();
    setActive(x);
    tree.focus();
  }
  function search(text) {
    const q = text.trim().toLowerCase();
    results.replaceChildren();
    if (q === '') return;
    if (!lowered) lowered = names.map((name, e) => (name + '\n' + ids[e]).toLowerCase());
    const hit = new Uint8Array(lowered.length);
    for (let e = 0; e < lowered.length; e++) if (lowered[e].includes(q)) hit[e] = 1;
    const matches = [];
    for (let x = 0; x < n; x++) {
      if ((object[x] >= 0 && hit[object[x]]) || (instance[x] >= 0 && hit[instance[x]])) matches.push(x);
    }
    results.append(el('p', 'found', plural(matches.length, 'occurrence matches', 'occurrences match') +
        (matches.length > SHOWN_MATCHES ? ', the first ' + SHOWN_MATCHES + ' shown' : '')));
    const list = el('ol', 'matches');
    for (const x of matches.slice(0, SHOWN_MATCHES)) {
      const button = el('button', 'match');
      button.type = 'button';
      const chain = [];
      for (let p = x; p >= 0; p = parent[p]) chain.push(p);
      chain.reverse().forEach((p, k) => {
        if (k > 0) button.append(el('span', 'sep', ' \u203a '));
        button.append(el('span', p === x ? 'step hit' : 'step', label(p)));
      });
      button.addEventListener('click', () => reveal(x));
      const item = el('li');
      item.append(button);
      list.append(item);
    }
    results.append(list);
  }
  let searchTimer = 0;
  byId('search').addEventListener('input', (event) => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => search(event.target.value), 150);
  });
  byId('search').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      clearTimeout(searchTimer);
      search(event.target.value);
    }
  });

  // --- the fragment: #expand=all, #search=TEXT, #differences=only (with & between them) ------
  function applyFragment() {
    for (const part of location.hash.replace(/^#/, '').split('&')) {
      const at = part.indexOf('=');
      if (at < 0) continue;
      const key = part.slice(0, at);
      let value = part.slice(at + 1);
      try {
        value = decodeURIComponent(value);
      } catch (e) {
        // a malformed escape: the text as it stands
      }
      if (key === 'differences' && value === 'only' && compared) {
        byId('differences-only').checked = true;
        differencesOnly = true;
        rebuild();
        draw();
      }
      if (key === 'expand' && value === 'all') openAll(true);
      if (key === 'search') {
        byId('search').value = value;
        search(value);
      }
    }
  }

  openFirstLevels();
  draw();
  // When the tree was first drawn and when the fragment's state was reached, in milliseconds
  // from the start of the page's loading, and the script's memory: for benchmarks and tests.
  const body = document.body.dataset;
  body.drawnMs = Math.round(performance.now());
  applyFragment();
  window.addEventListener('hashchange', applyFragment);
  body.readyMs = Math.round(performance.now());
  if (performance.memory) body.heapMb = Math.round(performance.memory.usedJSHeapSize / 1048576);
  body.rows = rows.length;
  body.ready = 'true';
})();
