"use strict";
// Small plots on a canvas: axes with round ticks, lines, points with error bars,
// bars, vertical and horizontal marks. Drawn at the screen's pixel density.
const Plots = (() => {
  function niceStep(span, count) {
    const raw = span / Math.max(1, count);
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    const unit = raw / power;
    return (unit < 1.5 ? 1 : unit < 3 ? 2 : unit < 7 ? 5 : 10) * power;
  }

  function ticks(lo, hi, count) {
    if (!(hi > lo)) return [lo];
    const step = niceStep(hi - lo, count);
    const out = [];
    for (let v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) out.push(Math.abs(v) < step * 1e-9 ? 0 : v);
    return out;
  }

  function label(v) {
    const a = Math.abs(v);
    if (a !== 0 && (a >= 1e5 || a < 1e-3)) return v.toExponential(1);
    return String(Number(v.toPrecision(4)));
  }

  // Fits the canvas's backing store to its shown size; answers the drawing context
  // in CSS pixels.
  function prepare(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, canvas.clientWidth, canvas.clientHeight);
    return g;
  }

  // layout: {x: [lo, hi], y: [lo, hi], xLabel, yLabel, title,
  //        lines: [{points: [[x, y]...], color, width, dash}],
  //        marks: [{points: [[x, y, err]...], color}], bars: {edges, counts, color},
  //        vlines: [{x, color, label}], hlines: [{y, color, label, dash}]}
  function draw(canvas, layout) {
    const g = prepare(canvas);
    const W = canvas.clientWidth, H = canvas.clientHeight;
    // The legend goes in rows above the plot, where it hides no data.
    g.font = "11px DejaVu Sans, sans-serif";
    const rows = [];
    for (const item of layout.legend || []) {
      const width = g.measureText(item.text).width + 14;
      const row = rows[rows.length - 1];
      if (row && row.width + width <= W - 50) { row.items.push(item); row.width += width; } else rows.push({ items: [item], width });
    }
    const left = 46, right = 8, top = (layout.title ? 16 : 6) + rows.length * 13, bottom = 26;
    const pw = Math.max(10, W - left - right), ph = Math.max(10, H - top - bottom);
    let [x0, x1] = layout.x, [y0, y1] = layout.y;
    if (!(x1 > x0)) x1 = x0 + 1;
    if (!(y1 > y0)) { y0 -= 0.5; y1 += 0.5; }
    const X = (x) => left + ((x - x0) / (x1 - x0)) * pw;
    const Y = (y) => top + ph - ((y - y0) / (y1 - y0)) * ph;

    g.font = "11px DejaVu Sans, sans-serif";
    g.strokeStyle = "#c9c4b8";
    g.fillStyle = "#4a5262";
    g.lineWidth = 1;
    g.textAlign = "center";
    g.textBaseline = "top";
    for (const t of ticks(x0, x1, Math.max(2, pw / 70))) {
      g.beginPath(); g.moveTo(X(t), top); g.lineTo(X(t), top + ph); g.globalAlpha = 0.35; g.stroke(); g.globalAlpha = 1;
      g.fillText(label(t), X(t), top + ph + 3);
    }
    g.textAlign = "right";
    g.textBaseline = "middle";
    for (const t of ticks(y0, y1, Math.max(2, ph / 30))) {
      g.beginPath(); g.moveTo(left, Y(t)); g.lineTo(left + pw, Y(t)); g.globalAlpha = 0.35; g.stroke(); g.globalAlpha = 1;
      g.fillText(label(t), left - 4, Y(t));
    }
    g.strokeStyle = "#6b7385";
    g.strokeRect(left, top, pw, ph);
    g.textAlign = "center";
    g.textBaseline = "bottom";
    if (layout.xLabel) g.fillText(layout.xLabel, left + pw / 2, H - 1);
    if (layout.title) { g.textBaseline = "top"; g.textAlign = "left"; g.fillText(layout.title, left, 1); }
    if (layout.yLabel) {
      g.save(); g.translate(10, top + ph / 2); g.rotate(-Math.PI / 2);
      g.textAlign = "center"; g.textBaseline = "middle"; g.fillText(layout.yLabel, 0, 0); g.restore();
    }

    g.save();
    g.beginPath(); g.rect(left, top, pw, ph); g.clip();
    if (layout.bars) {
      const { edges, counts, color } = layout.bars;
      g.fillStyle = color;
      for (let k = 0; k < counts.length; ++k) {
        if (!counts[k]) continue;
        const a = X(edges[k]), b = X(edges[k + 1]);
        g.fillRect(a, Y(counts[k]), Math.max(1, b - a - 1), Y(y0) - Y(counts[k]));
      }
    }
    for (const v of layout.vlines || []) {
      g.strokeStyle = v.color; g.setLineDash([4, 3]); g.beginPath(); g.moveTo(X(v.x), top); g.lineTo(X(v.x), top + ph); g.stroke();
      g.setLineDash([]);
      if (v.label) { g.fillStyle = v.color; g.textAlign = "left"; g.textBaseline = "top"; g.fillText(v.label, X(v.x) + 3, top + 2); }
    }
    for (const h of layout.hlines || []) {
      g.strokeStyle = h.color; g.setLineDash(h.dash || [4, 3]); g.beginPath(); g.moveTo(left, Y(h.y)); g.lineTo(left + pw, Y(h.y)); g.stroke();
      g.setLineDash([]);
    }
    for (const line of layout.lines || []) {
      if (line.points.length < 2) continue;
      g.strokeStyle = line.color; g.lineWidth = line.width || 1.5; g.setLineDash(line.dash || []);
      g.beginPath();
      let pen = false;
      for (const [x, y] of line.points) {
        if (!Number.isFinite(y)) { pen = false; continue; }
        if (pen) g.lineTo(X(x), Y(y)); else g.moveTo(X(x), Y(y));
        pen = true;
      }
      g.stroke();
      g.setLineDash([]);
    }
    for (const set of layout.marks || []) {
      g.strokeStyle = set.color; g.fillStyle = set.color; g.lineWidth = 1.5;
      for (const [x, y, err] of set.points) {
        if (err > 0) { g.beginPath(); g.moveTo(X(x), Y(y - err)); g.lineTo(X(x), Y(y + err)); g.stroke();
          g.beginPath(); g.moveTo(X(x) - 3, Y(y - err)); g.lineTo(X(x) + 3, Y(y - err));
          g.moveTo(X(x) - 3, Y(y + err)); g.lineTo(X(x) + 3, Y(y + err)); g.stroke(); }
        g.beginPath(); g.arc(X(x), Y(y), 3, 0, 2 * Math.PI); g.fill();
      }
    }
    g.restore();
    g.textAlign = "right"; g.textBaseline = "top";
    rows.forEach((row, k) => {
      let x = left + pw;
      for (const item of row.items.slice().reverse()) {
        g.fillStyle = item.color;
        g.fillText(item.text, x, (layout.title ? 16 : 3) + k * 13);
        g.fillRect(x - g.measureText(item.text).width - 10, (layout.title ? 16 : 3) + k * 13 + 5, 7, 3);
        x -= g.measureText(item.text).width + 14;
      }
    });
  }

  // The range of the values, widened a little.
  function range(values, pad) {
    let lo = Infinity, hi = -Infinity;
    for (const v of values) if (Number.isFinite(v)) { if (v < lo) lo = v; if (v > hi) hi = v; }
    if (!(hi >= lo)) return [0, 1];
    const p = (hi - lo) * (pad === undefined ? 0.08 : pad) || Math.abs(hi) * 0.05 || 0.05;
    return [lo - p, hi + p];
  }

  return { draw, range, ticks };
})();
