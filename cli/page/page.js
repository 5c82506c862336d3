// The page of --format html: reads the result from the data block and draws the summary, the
// tree of occurrences (a virtual list: only the rows in view are in the document) and the
// search. Every text from the result is set as text content, never as markup.
'use strict';
(function () {
  // When the script started, after the browser read the page and its data: for benchmarks.
  document.body.dataset.startedMs = Math.round(performance.now());
  const ROW = 22;  // the height of a row in pixels, as in page.css
  const MAX_HEIGHT = 15000000;  // browsers lay out no element much taller than 33M pixels
  const FIRST_ROWS = 200;  // the first levels are opened while they show at most this many rows
  const MATCHES_PER_PAGE = 100;  // the search lists its matches a page at a time
  const TABLE_ROWS = 30;  // the summary's tables show at most this many rows, the rest in one
  const INDENT_LEVELS = 40;  // deeper rows are drawn at this indent, with their level
  const PATH_ENDS = 8;  // a path shown in a line: its first and last levels, past twice this

  const byId = (id) => document.getElementById(id);
  // The data: the last block (id "data") with the command, the summary and the figures, and
  // before it the parts of each list in order, in blocks of bounded size, so that no text of the
  // page is longer than a browser reads at once. result_page.cpp says what each list holds.
  let header;
  const columns = Object.create(null);
  const idParts = [];
  try {
    header = JSON.parse(byId('data').textContent);
    for (const block of document.querySelectorAll('script.part')) {
      // The identifiers are parsed when first asked for (a row's details, a search): most of the
      // page's bytes, and the tree needs none of them. Their text leaves the document now.
      if (block.dataset.c === 'ids') {
        idParts.push({text: block.textContent, n: Number(block.dataset.n), v: null});
        block.remove();
        continue;
      }
      const part = JSON.parse(block.textContent);
      block.remove();  // the text is read: its memory goes back
      (columns[part.c] || (columns[part.c] = [])).push(part);
    }
  } catch (e) {
    byId('status').textContent = 'This browser cannot read the result that the page holds (' +
        e.message + '): write it with --format jsonl, or in parts.';
    throw e;
  }
  byId('data').remove();
  const data = header;

  // A list of numbers: base 32, the digits before a number's last from the alphabet's second
  // half. `f` gets each number in order.
  const DIGITS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_';
  const digit = new Int8Array(128).fill(-1);
  for (let i = 0; i < DIGITS.length; i++) digit[DIGITS.charCodeAt(i)] = i;
  function eachNumber(name, f) {
    for (const part of columns[name] || []) {
      const s = part.v;
      let v = 0;
      for (let i = 0; i < s.length; i++) {
        const d = digit[s.charCodeAt(i)];
        if (d >= 32) {
          v = v * 32 + (d - 32);
        } else {
          f(v * 32 + d);
          v = 0;
        }
      }
    }
    delete columns[name];
  }
  function texts(name) {
    const parts = columns[name] || [];
    delete columns[name];
    if (parts.length === 1) return parts[0].v;
    const out = [];
    for (const part of parts) for (const t of part.v) out.push(t);
    return out;
  }
  const unzig = (z) => (z % 2 === 0 ? z / 2 : -(z + 1) / 2);

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = String(text);
    return e;
  }
  // A text from the result in an element of its own that isolates its direction, so that a name
  // holding a right-to-left mark or override turns nothing of the page around it.
  function iso(text, className) {
    return el('bdi', className, text);
  }
  // An object's name with its instance's in brackets, each isolated on its own.
  function isoNames(object, instance) {
    const f = document.createDocumentFragment();
    f.append(iso(nameOf(object)));
    if (instance >= 0) f.append(' [', iso(nameOf(instance)), ']');
    return f;
  }
  const figure = (n) => Number(n).toLocaleString('en');
  const plural = (n, one, many) => figure(n) + ' ' + (n === 1 ? one : many);

  // --- the result: identifiers once each, the occurrences as numbers into them ---------------
  const entryCount = data.entries, n = data.nodes;
  const names = texts('names'), types = texts('types');
  // Entry e's identifier, from the part that holds it.
  const idStart = new Float64Array(idParts.length + 1);
  idParts.forEach((part, k) => { idStart[k + 1] = idStart[k] + part.n; });
  function idOf(e) {
    let lo = 0, hi = idParts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (idStart[mid] <= e) lo = mid; else hi = mid - 1;
    }
    const part = idParts[lo];
    if (!part) return '';
    if (part.v === null) {
      part.v = JSON.parse(part.text).v;
      part.text = null;
    }
    return part.v[e - idStart[lo]];
  }
  // An entry's name: `names` holds the end of it where `base` names the entry whose name begins
  // it (read when asked for, as the identifiers are).
  const baseOf = new Int32Array(entryCount);
  const typeOf = new Int32Array(entryCount);
  const keyOf = new Int32Array(entryCount);
  let keyCount = 0;
  {
    let k = 0;
    eachNumber('type', (v) => { typeOf[k++] = v; });
    k = 0;
    eachNumber('key', (v) => { keyOf[k++] = v === 0 ? keyCount++ : v - 1; });
    k = 0;
    eachNumber('base', (v) => { baseOf[k++] = v; });
  }
  const parent = new Int32Array(n);
  const object = new Int32Array(n);
  const instance = new Int32Array(n);
  const ends = new Int32Array(n);
  const compared = !!data.compared;
  const marks = compared ? new Uint8Array(n) : null;
  const SAME = 1, ONLY_LEFT = 2, ONLY_RIGHT = 4, CHANGED = 8, MOVED = 16;
  const pathsOfMark = new Map([[SAME, 0], [ONLY_LEFT, 0], [ONLY_RIGHT, 0], [CHANGED, 0]]);
  {
    let k = 0, last = 0;
    eachNumber('up', (v) => { parent[k] = v === 0 ? -1 : k - v; k++; });
    k = 0;
    eachNumber('object', (v) => { last += unzig(v); object[k++] = last; });
    k = 0;
    last = 0;
    eachNumber('instance', (v) => {
      if (v === 0) {
        instance[k++] = -1;
      } else {
        last += unzig(v - 1);
        instance[k++] = last;
      }
    });
    const pathEnd = new Int32Array(data.paths);
    k = 0;
    last = 0;
    eachNumber('end', (v) => {
      last += unzig(v);
      pathEnd[k++] = last;
      ends[last]++;
    });
    if (compared) {
      // A row holds the marks of every path that ends there.
      k = 0;
      eachNumber('mark', (v) => {
        marks[pathEnd[k++]] |= v;
        pathsOfMark.set(v, (pathsOfMark.get(v) || 0) + 1);
      });
    }
  }
  const roots = [];
  eachNumber('roots', (v) => roots.push(v));
  const was = new Map();
  {
    const w = [];
    eachNumber('was', (v) => w.push(v));
    for (let i = 0; i + 2 < w.length; i += 3) was.set(w[i], [w[i + 1] - 1, w[i + 2] - 1]);
  }
  // Moves: the node on the right, the paths below it, and where it stood on the left.
  const moved = new Map();
  {
    const m = [];
    eachNumber('moved', (v) => m.push(v));
    for (let i = 0; i + 2 < m.length;) {
      const node = m[i], paths = m[i + 1], levels = m[i + 2];
      const from = [];
      for (let l = 0; l < levels; l++) from.push([m[i + 3 + 2 * l] - 1, m[i + 4 + 2 * l] - 1]);
      moved.set(node, {paths, from});
      if (compared) marks[node] |= MOVED;
      i += 3 + 2 * levels;
    }
  }
  // The attributes that resolution gave, per entry: the text of a JSON object (from the first
  // entry that has any), read when a row is selected.
  const attrs = texts('attrs');
  function attributesOf(e) {
    if (e < 0 || e >= attrs.length) return [];
    try {
      const set = JSON.parse(attrs[e]);
      return set && typeof set === 'object' ? Object.keys(set).map((k) => [k, String(set[k])]) : [];
    } catch (error) {
      return [];
    }
  }
  const hasPaths = !data.listed;

  const isInstanceType = types.map((t) => /instance$/i.test(t));
  const fullName = (e) => (baseOf[e] > 0 ? fullName(e - baseOf[e]) + names[e] : names[e]);
  const nameOf = (e) => (e < 0 ? '(none)' : fullName(e) || idOf(e));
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
  document.body.dataset.parsedMs = Math.round(performance.now());

  // --- what the result is, and the summary ----------------------------------------------------
  const summary = data.summary;
  const failed = typeof summary.rc === 'number' && summary.rc < 0;
  const rootNames = roots.map((e) => nameOf(e));

  // The server: the scheme, host and port of the first exchange (never who asked).
  function serverOf(exchanges) {
    for (const x of exchanges) {
      try {
        const u = new URL(String(x.url));
        return u.protocol + '//' + u.host;
      } catch (e) {
        // not a URL: the next
      }
    }
    return '';
  }
  const exchanges = Array.isArray(summary.exchanges) ? summary.exchanges : [];
  const errors = Array.isArray(summary.errors) ? summary.errors : [];
  // What the document says it is ("about": the command, the filter, the roots by name, the
  // server, the start time, the tool's version); without it, what the page holds.
  const what = summary.about && typeof summary.about === 'object' ? summary.about : {};
  const filter = what.filter && typeof what.filter === 'object' ? what.filter : {};
  filter.id = filter.physicalid;
  const filterLabel = filter.title || filter.name || filter.id || '';
  // A side of a comparison: its filter's title, and where it came from (the comparison's
  // "about" names each side).
  const sideLabel = (side) => {
    const s = summary[side] && typeof summary[side] === 'object' ? summary[side] : {};
    const named = what[side] && typeof what[side] === 'object' ? what[side] : {};
    const f = named.filter && typeof named.filter === 'object' ? named.filter : {};
    const title = String(f.title || f.name || '');
    const source = String(named.source || s.source || '');
    return title && source && title !== source ? title + ' (' + source + ')' : title || source;
  };
  const serverText = (v) => (v && typeof v === 'object' && v.host
    ? String(v.scheme || '') + '://' + String(v.host) + (v.port !== undefined ? ':' + v.port : '') : '');
  const aboutLines = [];
  aboutLines.push(['command', String(what.command || data.command)]);
  if (filter.id || filter.name || filter.title) {
    aboutLines.push(['filter', [filter.title, filter.name, filter.id].filter((t) => t).map(String)]);
  }
  if (compared) {
    for (const side of ['left', 'right']) if (sideLabel(side)) aboutLines.push([side, [sideLabel(side)]]);
  }
  const rootsByName = Array.isArray(what.roots) && what.roots.length > 0 ? what.roots.map(String) : rootNames;
  if (rootsByName.length > 0) {
    aboutLines.push([rootsByName.length === 1 ? 'root' : 'roots',
      rootsByName.slice(0, 5).concat(rootsByName.length > 5 ? ['and ' + figure(rootsByName.length - 5) + ' more'] : [])]);
  }
  const server = serverText(what.server) || serverOf(exchanges);
  if (server) aboutLines.push(['server', [server]]);
  if (what.started) aboutLines.push(['started', [String(what.started)]]);
  if (what.version) aboutLines.push(['version', [String(what.version)]]);
  for (const [label, value] of aboutLines) {
    const dd = el('dd');
    (Array.isArray(value) ? value : [value]).forEach((v, i) => {
      if (i > 0) dd.append(', ');
      dd.append(iso(v));
    });
    byId('about').append(el('dt', '', label), dd);
  }
  // The title: the command, then what it ran on, each name isolated (U+2068 ... U+2069).
  const isolated = (t) => '\u2068' + t + '\u2069';
  const subject = compared ? [sideLabel('left'), sideLabel('right')].filter((t) => t).map(isolated).join(' vs ')
                           : [filterLabel, rootsByName[0] || ''].filter((t) => t).map(isolated).join(' on ');
  byId('title').textContent = 'advfilter ' + data.command;
  if (subject) {
    byId('title').append(': ');
    const parts = (compared ? [sideLabel('left'), sideLabel('right')] : [filterLabel, rootsByName[0] || '']).filter((t) => t);
    parts.forEach((t, k) => {
      if (k > 0) byId('title').append(compared ? ' vs ' : ' on ');
      byId('title').append(iso(t));
    });
  }
  document.title = 'advfilter ' + data.command + (subject ? ': ' + subject : '') + (failed ? ' (failed)' : '');
  if (typeof summary.rc === 'number') {
    byId('status').textContent = (failed ? 'Failed' : 'Succeeded') + ': rc ' + summary.rc +
        (summary.rc_hex ? ' (' + summary.rc_hex + ')' : '');
  }
  byId('status').className = failed ? 'failed' : 'succeeded';
  if (typeof summary.cause === 'string') {
    byId('cause').hidden = false;
    byId('cause').textContent = summary.cause;
  }

  // A table of at most TABLE_ROWS rows: past them one row says how many are left out. A cell is
  // a text (set as text, isolated), or a number (drawn in one piece, never wrapped).
  function table(caption, headings, rows, className, rest) {
    const t = el('table', className);
    if (caption) t.append(el('caption', '', caption));
    const head = el('tr');
    for (const h of headings) head.append(el('th', '', h));
    t.append(head);
    const cell = (tag, c) => {
      const e = el(tag, typeof c === 'number' ? 'num' : '');
      if (typeof c === 'number') e.textContent = figure(c); else e.append(iso(String(c)));
      return e;
    };
    for (const cells of rows.slice(0, TABLE_ROWS)) {
      const tr = el('tr');
      cells.forEach((c, i) => tr.append(cell(i === 0 ? 'th' : 'td', c)));
      tr.firstChild.scope = 'row';
      t.append(tr);
    }
    if (rows.length > TABLE_ROWS) {
      const tr = el('tr', 'rest');
      const td = el('td', '', rest ? rest(rows.slice(TABLE_ROWS)) : figure(rows.length - TABLE_ROWS) + ' more rows, in the document');
      td.colSpan = headings.length;
      tr.append(td);
      t.append(tr);
    }
    return t;
  }
  function fact(label, values) {
    const tr = el('tr');
    const td = el('td');
    values.forEach((v, i) => {
      if (i > 0) td.append(', ');
      td.append(typeof v === 'string' ? iso(v) : v);
    });
    tr.append(el('th', '', label), td);
    byId('facts').append(tr);
  }

  if (rootNames.length > 0) {
    fact(rootNames.length === 1 ? 'root' : 'roots (' + figure(rootNames.length) + ')',
        roots.slice(0, 20).map((e) => {
          const f = isoNames(e, -1);
          if (typeText(e)) f.append(' (', iso(typeText(e)), ')');
          return f;
        })
            .concat(rootNames.length > 20 ? ['...'] : []));
  }
  // A comparison's sides: where each came from and its figures.
  const sides = ['left', 'right'].filter((side) => summary[side] && typeof summary[side] === 'object');
  if (sides.length > 0) {
    const value = (v) => (typeof v === 'number' ? v : v === undefined || v === null ? '' : String(v));
    byId('summary').insertBefore(table('Sides', ['side', 'source', 'rc', 'paths', 'occurrences', 'distinct objects'],
        sides.map((side) => {
          const s = summary[side];
          return [side, value(s.source), String(value(s.rc)), value(s.paths), value(s.occurrences), value(s.distinct_objects)];
        }), 'sides'), byId('counts'));
  }

  // Counts: the occurrences (every node), the distinct objects (instances aside), by level
  // and by type.
  {
    const seen = new Uint8Array(keyCount);
    const typeOfKey = new Int32Array(keyCount).fill(-1);
    const otherTypes = new Set();  // "key type" where a key was met with more than one type
    const byLevel = [];
    const byType = new Map();  // type: [occurrences, distinct objects]
    let distinct = 0;
    for (let x = 0; x < n; x++) {
      const e = object[x];
      byLevel[depth[x]] = (byLevel[depth[x]] || 0) + 1;
      const t = typeText(e) || '(no type)';
      let entry = byType.get(t);
      if (!entry) byType.set(t, entry = [0, 0]);
      entry[0]++;
      if (e >= 0 && !isInstanceType[typeOf[e]]) {
        const k = keyOf[e];
        if (!seen[k]) {
          seen[k] = 1;
          distinct++;
        }
        const ty = typeOf[e];
        if (typeOfKey[k] === -1) {
          typeOfKey[k] = ty;
          entry[1]++;
        } else if (typeOfKey[k] !== ty && !otherTypes.has(k + ' ' + ty)) {
          otherTypes.add(k + ' ' + ty);
          entry[1]++;
        }
      }
    }
    const lines = [];
    if (hasPaths) {
      lines.push(['paths', typeof summary.paths === 'number' ? summary.paths : data.paths]);
      lines.push(['occurrences', n]);
    } else {
      lines.push([data.listed, n]);
    }
    lines.push(['distinct objects', distinct]);
    if (compared) {
      for (const [bit, label] of [[ONLY_LEFT, 'only left'], [ONLY_RIGHT, 'only right'], [CHANGED, 'changed'], [SAME, 'same']]) {
        lines.push([label + ' (paths)', pathsOfMark.get(bit) || 0]);
      }
      if (moved.size > 0) lines.push(['moved', moved.size], ['moved (paths)', pathsOfMark.get(MOVED) || 0]);
    }
    const counts = byId('counts');
    counts.append(table('Counts', ['', 'number'], lines));
    if (hasPaths) {
      // Past TABLE_ROWS levels, one row for all the deeper ones.
      // Rows for the levels shown alone, one more standing for the rest (a deep path's million).
      const shownLevels = byLevel.slice(0, TABLE_ROWS + 1).map((c, d) => [d === 0 ? '0 (roots)' : String(d), c]);
      let deeper = 0;
      for (let d = TABLE_ROWS; d < byLevel.length; d++) deeper += byLevel[d];
      counts.append(table('By level', ['level', 'occurrences'], shownLevels, '',
          () => 'levels ' + figure(TABLE_ROWS) + ' to ' + figure(byLevel.length - 1) + ': ' +
              plural(deeper, 'occurrence', 'occurrences')));
    }
    counts.append(table('By type', ['type', hasPaths ? 'occurrences' : 'identifiers', 'distinct objects'],
        [...byType].sort((a, b) => b[1][0] - a[1][0]).map(([t, [c, s]]) => [t, c, s]), '',
        (rest) => figure(rest.length) + ' more types: ' +
            plural(rest.reduce((a, r) => a + r[1], 0), 'occurrence', 'occurrences')));
  }

  function section(holder, title, count, open, content) {
    const d = el('details');
    d.open = open;
    d.append(el('summary', '', title + ' (' + figure(count) + ')'), content);
    byId(holder).append(d);
  }
  if (errors.length > 0) {
    section('errors', 'Errors', errors.length, true, table('', ['key', 'severity', 'message'],
        errors.map((e) => [String(e.key), String(e.severity), String(e.message)]), 'errors'));
  }
  if (exchanges.length > 0) {
    const count = (v) => (Number.isFinite(v) ? v : String(v === undefined ? '' : v));
    const status = (x) => (x.status === null ? 'no answer' : String(x.status)) +
        (x.error ? ': ' + x.error : '') + (x.partial ? ' (partial: ' + x.partial + ')' : '');
    section('exchanges', 'Exchanges', exchanges.length, exchanges.length <= 20,
        table('', ['method', 'target', 'status', 'ms', 'bytes sent', 'bytes received'],
            exchanges.map((x) => [String(x.method), String(x.url), status(x), count(x.ms),
              count(x.bytes_sent), count(x.bytes_received)]), 'exchanges'));
  }

  // --- the tree: a virtual list of the open rows --------------------------------------------
  const tree = byId('tree');
  const spacer = byId('spacer');
  const open = new Uint8Array(n);
  let rows = new Int32Array(0);  // the nodes shown, in order
  let active = -1;               // the node that the keyboard is on
  let differencesOnly = false;
  let hitEntry = null;           // the entries that the search matches, and its text
  let query = '';
  const pool = [];

  byId('tree-title').textContent = hasPaths ? 'Occurrences' : data.listed || 'Objects';
  if (compared) {
    byId('differences').hidden = false;
    tree.classList.add('compared');
    const legend = byId('legend');
    legend.hidden = false;
    legend.append(el('span', 'legend-title', 'Marks: '));
    for (const [symbol, label, className] of [['-', 'left only', 'm-left'], ['+', 'right only', 'm-right'],
      ['~', 'changed', 'm-changed'], ['>', 'moved', 'm-moved'], ['', 'same', 'm-same']]) {
      const item = el('span', 'legend-item ' + className);
      item.append(el('span', 'mark', symbol || '\u00a0'), el('span', 'name', symbol ? label : 'blank: ' + label));
      legend.append(item);
    }
    legend.append(el('span', 'legend-note', 'A row shows the marks of every path that ends there; a row above a difference is blank.'));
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

  // The marks of a row: those of the paths that end there (and a move), in the legend's order;
  // a row where no path ends takes the side that everything below it is on, else it is blank.
  const MARKS = [[ONLY_LEFT, '-', 'only left', 'm-left'], [ONLY_RIGHT, '+', 'only right', 'm-right'],
    [CHANGED, '~', 'changed', 'm-changed'], [MOVED, '>', 'moved', 'm-moved']];
  function markOf(x) {
    if (ends[x] === 0 && !moved.has(x)) {
      const m = mask[x];
      if (m === ONLY_LEFT) return ['-', 'only left', 'm-left'];
      if (m === ONLY_RIGHT) return ['+', 'only right', 'm-right'];
      return (m & ~SAME) ? ['', 'differences below', 'm-below'] : ['', 'same', 'm-same'];
    }
    const m = marks[x];
    const symbols = [], labels = [], classes = [];
    for (const [bit, symbol, text, className] of MARKS) {
      if (m & bit) {
        symbols.push(symbol);
        labels.push(text);
        classes.push(className);
      }
    }
    if (symbols.length === 0) return ['', 'same', 'm-same'];
    if (m & SAME) labels.push('same');
    return [symbols.join(''), labels.join(', '), classes.length === 1 ? classes[0] : 'm-mixed'];
  }
  function makeRow() {
    const row = el('div', 'row');
    row.setAttribute('role', 'treeitem');
    for (const part of ['twisty', 'mark', 'level', 'name', 'instance', 'type', 'was', 'count']) {
      row.append(el('span', part));
    }
    tree.append(row);
    return row;
  }
  // `text` into `holder`, the search's text marked in it.
  function marked(holder, text) {
    holder.replaceChildren();
    const at = query ? text.toLowerCase().indexOf(query) : -1;
    if (at < 0) {
      holder.textContent = text;
      return;
    }
    holder.append(text.slice(0, at), el('mark', '', text.slice(at, at + query.length)), text.slice(at + query.length));
  }
  // `before`, the name isolated, `after` into `holder`.
  function wrapped(holder, before, text, after) {
    holder.replaceChildren();
    if (text === '') return;
    const name = el('bdi');
    marked(name, text);
    holder.append(before, name, after);
  }
  const hit = (x) => hitEntry !== null && ((object[x] >= 0 && hitEntry[object[x]]) || (instance[x] >= 0 && hitEntry[instance[x]]));
  function fill(row, x) {
    const [twisty, mark, level, name, inst, type, wasText, count] = row.children;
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
    row.style.paddingLeft = (4 + Math.min(depth[x], INDENT_LEVELS) * 18) + 'px';
    level.textContent = depth[x] > INDENT_LEVELS ? 'level ' + figure(depth[x]) : '';
    twisty.textContent = hasChildren(x) ? (open[x] ? '\u25be' : '\u25b8') : '';
    const e = object[x], i = instance[x];
    marked(name, nameOf(e));
    wrapped(inst, '[', i < 0 ? '' : nameOf(i), ']');
    wrapped(type, '(', typeText(e), ')');
    wasText.replaceChildren();
    const before = was.get(x);
    const from = moved.get(x);
    // A move says where it was (its details what else differs); a changed element what it was.
    if (from) {
      const up = from.from.length >= 2 ? from.from[from.from.length - 2] : null;
      wasText.append('moved from under ');
      wasText.append(up ? iso(nameOf(up[0])) : 'the top');
      if (up && up[1] >= 0) wasText.append(' [', iso(nameOf(up[1])), ']');
    } else if (before) {
      wasText.append('left: ', iso(nameOf(before[0])));
      if (before[1] >= 0) wasText.append(' [', iso(nameOf(before[1])), ']');
      if (typeText(before[0])) wasText.append(' (', iso(typeText(before[0])), ')');
    }
    count.textContent = hasPaths ? plural(below[x], 'path', 'paths') : '';
    row.className = 'row' + (x === active ? ' active' : '') + (hit(x) ? ' hit' : '');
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
    spacer.style.height = Math.min(full, MAX_HEIGHT) + 'px';  // the list's height before its scroll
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
    showDetails(x);
    const r = rowOf(x);
    if (r >= 0) scrollToRow(r); else draw();
  }

  // --- the selected row's details --------------------------------------------------------------
  // The chain of nodes from the top down to `x`.
  function chainOf(x) {
    const chain = [];
    for (let p = x; p >= 0; p = parent[p]) chain.push(p);
    return chain.reverse();
  }
  const label = (x) => nameOf(object[x]) + (instance[x] < 0 ? '' : ' [' + nameOf(instance[x]) + ']');
  // The occurrence of a node: the root's identifier, then per level the instance's (the
  // object's where the level names none), each percent-encoded, joined by '/'.
  const stepOf = (x) => (object[x] < 0 && instance[x] < 0 ? '' : idOf(instance[x] >= 0 ? instance[x] : object[x]) || '');
  const occurrenceOf = (x) => chainOf(x).map((p) => encodeURIComponent(stepOf(p))).join('/');
  // A path in one line: each level's name, the middle left out past 2 * PATH_ENDS levels.
  function pathLine(holder, x, className) {
    const chain = chainOf(x);
    const keep = chain.length > 2 * PATH_ENDS + 1
      ? chain.slice(0, PATH_ENDS).concat([-1], chain.slice(chain.length - PATH_ENDS)) : chain;
    keep.forEach((p, k) => {
      if (k > 0) holder.append(el('span', 'sep', ' \u203a '));
      if (p < 0) {
        holder.append(el('span', 'sep', '\u2026 ' + figure(chain.length - 2 * PATH_ENDS) + ' levels \u2026'));
        return;
      }
      const step = el('span', p === x ? 'step ' + className : 'step');
      const name = el('bdi');
      marked(name, nameOf(object[p]));
      step.append(name);
      if (instance[p] >= 0) {
        const inst = el('bdi');
        marked(inst, nameOf(instance[p]));
        step.append(' [', inst, ']');
      }
      holder.append(step);
    });
  }
  let selected = -1;
  function showDetails(x) {
    if (x === selected || x < 0) return;
    selected = x;
    byId('details').hidden = false;
    const facts = byId('details-facts');
    facts.replaceChildren();
    const row = (labelText, ...values) => {
      const tr = el('tr');
      const td = el('td');
      values.forEach((v) => td.append(typeof v === 'string' ? iso(v) : v));
      tr.append(el('th', '', labelText), td);
      facts.append(tr);
    };
    const e = object[x], i = instance[x];
    row('name', nameOf(e));
    row('type', typeText(e) || '(none)');
    row('object', e < 0 ? '(none)' : idOf(e));
    if (i >= 0) {
      row('instance', nameOf(i));
      row('instance id', idOf(i));
    }
    for (const [who, entry] of [['', e], ['instance ', i]]) {
      for (const [name, value] of attributesOf(entry)) row(who + name, value);
    }
    const levelCell = el('span', 'num', figure(depth[x]));
    row('level', levelCell);
    if (hasPaths) row('paths below', el('span', 'num', figure(below[x])));
    if (compared) {
      const [symbol, text] = markOf(x);
      row('mark', (symbol ? symbol + ' ' : '') + text);
      const before = was.get(x);
      if (before) row('on the left', isoNames(before[0], before[1]));
      const from = moved.get(x);
      if (from) {
        const place = el('span');
        from.from.forEach(([o, inst], k) => {
          if (k > 0) place.append(' \u203a ');
          place.append(isoNames(o, inst));
        });
        row('moved from', place);
        row('paths moved', el('span', 'num', figure(from.paths)));
      }
    }
    byId('path-link').href = '#path=' + occurrenceOf(x);
    byId('copied').textContent = '';
    // The whole path, level by level (the middle left out past 2 * PATH_ENDS levels; the copy
    // holds every level).
    const list = byId('details-path');
    list.replaceChildren();
    const chain = chainOf(x);
    const item = (p) => {
      const li = el('li');
      li.append(iso(nameOf(object[p])));
      if (instance[p] >= 0) li.append(' [', iso(nameOf(instance[p])), ']');
      if (typeText(object[p])) li.append(' (', iso(typeText(object[p])), ')');
      li.value = depth[p] + 1;
      return li;
    };
    if (chain.length > 2 * PATH_ENDS + 1) {
      chain.slice(0, PATH_ENDS).forEach((p) => list.append(item(p)));
      list.append(el('li', 'sep', '\u2026 ' + figure(chain.length - 2 * PATH_ENDS) + ' levels \u2026'));
      chain.slice(chain.length - PATH_ENDS).forEach((p) => list.append(item(p)));
    } else {
      chain.forEach((p) => list.append(item(p)));
    }
  }
  // The copy: the path's names as one line, then its occurrence (what #path= takes).
  function pathText(x) {
    return chainOf(x).map(label).join(' / ') + '\n' + occurrenceOf(x) + '\n';
  }
  byId('copy-path').addEventListener('click', () => {
    if (selected < 0) return;
    const text = pathText(selected);
    const done = () => { byId('copied').textContent = 'copied'; };
    const fallback = () => {
      const area = el('textarea');
      area.value = text;
      document.body.append(area);
      area.select();
      document.execCommand('copy');
      area.remove();
      done();
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(done, fallback);
    } else {
      fallback();
    }
  });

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
    showDetails(x);
    if (hasChildren(x)) setOpen(x, !open[x]);
    draw();
    tree.focus({preventScroll: true});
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

  // Opens the first levels while they show at most FIRST_ROWS rows, the roots at least: the
  // rows per level once, then one pass over the nodes, whatever the depth.
  function openFirstLevels() {
    const perLevel = [];
    for (let x = 0; x < n; x++) perLevel[depth[x]] = (perLevel[depth[x]] || 0) + 1;
    let shownRows = perLevel[0] || 0;
    let levels = 0;
    for (let d = 0; d + 1 < perLevel.length; d++) {
      if (d > 0 && shownRows + perLevel[d + 1] > FIRST_ROWS) break;
      shownRows += perLevel[d + 1];
      levels = d + 1;
    }
    for (let x = 0; x < n; x++) if (depth[x] < levels && hasChildren(x)) open[x] = 1;
    rebuild();
  }

  // --- the search ----------------------------------------------------------------------------
  let lowered = null;
  const results = byId('results');
  let matches = [];
  function reveal(x) {
    for (let p = parent[x]; p >= 0; p = parent[p]) open[p] = 1;
    if (differencesOnly && !shown(x)) {
      differencesOnly = false;
      byId('differences-only').checked = false;
    }
    rebuild();
    setActive(x);
    tree.focus({preventScroll: true});
  }
  function csvField(text) {
    const t = String(text);
    return /[",\r\n]/.test(t) ? '"' + t.replace(/"/g, '""') + '"' : t;
  }
  // The matches as csv: one row each, with its level, object, instance and path (the path's
  // middle left out past 2 * PATH_ENDS * 8 levels, so that the file stays proportional).
  function matchesCsv() {
    const lines = ['match,level,name,instance,type,physicalid,instance_physicalid,path'];
    const most = 2 * PATH_ENDS * 8;
    matches.forEach((x, k) => {
      const chain = chainOf(x);
      const names = chain.length > most
        ? chain.slice(0, most / 2).map(label).concat(['\u2026 ' + (chain.length - most) + ' levels \u2026'],
            chain.slice(chain.length - most / 2).map(label))
        : chain.map(label);
      const e = object[x], i = instance[x];
      lines.push([k + 1, depth[x], nameOf(e), i < 0 ? '' : nameOf(i), typeText(e), e < 0 ? '' : idOf(e),
        i < 0 ? '' : idOf(i), names.join(' / ')].map(csvField).join(','));
    });
    return lines.join('\r\n') + '\r\n';
  }
  function download() {
    const link = el('a');
    link.href = URL.createObjectURL(new Blob([matchesCsv()], {type: 'text/csv'}));
    link.download = 'matches.csv';
    document.body.append(link);
    link.click();
    link.remove();
  }
  // The page of matches from `first`.
  function showMatches(first) {
    results.replaceChildren();
    const head = el('div', 'found');
    head.append(plural(matches.length, 'occurrence matches', 'occurrences match'));
    if (matches.length > 0) {
      const last = Math.min(matches.length, first + MATCHES_PER_PAGE);
      if (matches.length > MATCHES_PER_PAGE) {
        head.append(el('span', 'num', ', ' + figure(first + 1) + '\u2013' + figure(last) + ' shown'));
        const previous = el('button', 'previous', 'Previous');
        previous.type = 'button';
        previous.disabled = first === 0;
        previous.addEventListener('click', () => showMatches(Math.max(0, first - MATCHES_PER_PAGE)));
        const next = el('button', 'next', 'Next');
        next.type = 'button';
        next.disabled = last >= matches.length;
        next.addEventListener('click', () => showMatches(first + MATCHES_PER_PAGE));
        head.append(' ', previous, ' ', next);
      }
      const csv = el('button', 'download', 'Download the matches (csv)');
      csv.type = 'button';
      csv.addEventListener('click', download);
      head.append(' ', csv);
    }
    results.append(head);
    const list = el('ol', 'matches');
    list.start = first + 1;
    for (const x of matches.slice(first, first + MATCHES_PER_PAGE)) {
      const button = el('button', 'match');
      button.type = 'button';
      pathLine(button, x, 'hit');
      button.addEventListener('click', () => reveal(x));
      const item = el('li');
      item.append(button);
      list.append(item);
    }
    results.append(list);
  }
  function search(text) {
    query = text.trim().toLowerCase();
    results.replaceChildren();
    matches = [];
    hitEntry = null;
    if (query !== '') {
      if (!lowered) {
        lowered = new Array(entryCount);
        for (let e = 0; e < entryCount; e++) lowered[e] = (fullName(e) + '\n' + idOf(e)).toLowerCase();
      }
      hitEntry = new Uint8Array(lowered.length);
      for (let e = 0; e < lowered.length; e++) if (lowered[e].includes(query)) hitEntry[e] = 1;
      for (let x = 0; x < n; x++) if (hit(x)) matches.push(x);
      showMatches(0);
    }
    draw();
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

  // The node of an occurrence (as occurrenceOf writes it), or -1.
  function nodeOf(occurrence) {
    let at = n;
    for (const raw of occurrence.split('/')) {
      let step = raw;
      try {
        step = decodeURIComponent(raw);
      } catch (e) {
        // a malformed escape: the text as it stands
      }
      const c = childrenOf(at);
      let found = -1;
      for (let k = 0; k < c.length && found < 0; k++) if (stepOf(c[k]) === step) found = c[k];
      if (found < 0) return -1;
      at = found;
    }
    return at === n ? -1 : at;
  }

  // --- the fragment: #expand=all, #search=TEXT, #differences=only, #path=OCCURRENCE (with &
  // between them) -----------------------------------------------------------------------------
  function applyFragment() {
    for (const part of location.hash.replace(/^#/, '').split('&')) {
      const at = part.indexOf('=');
      if (at < 0) continue;
      const key = part.slice(0, at);
      const raw = part.slice(at + 1);
      let value = raw;
      try {
        value = decodeURIComponent(raw);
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
      if (key === 'path') {
        const x = nodeOf(raw);
        if (x >= 0) {
          reveal(x);
        } else {
          results.replaceChildren(el('p', 'found', 'No occurrence of this page is ' + value));
        }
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
