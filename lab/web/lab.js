"use strict";
// The page: controls, the picture of the lattice, the live plots and the
// measurement, over the simulation compiled from the project's C++ (lab_* below).
var Module = {
  onRuntimeInitialized: () => Lab.init(),
};

const Lab = (() => {
  const $ = (id) => document.getElementById(id);
  const SPEEDS = [1 / 16, 1 / 8, 1 / 4, 1 / 2, 1, 2, 4, 8, 16, 32, 64, 128];
  const SIZES = [8, 16, 32, 64, 100, 128, 256, 512, 1024];
  const WOLFF = 2;
  const ALGORITHM_NAMES = ["checkerboard", "metropolis", "wolff"];
  const HISTORY = 1500;  // sweeps kept for the live plots
  const BINS = 41;

  let api = null;
  let limits = {};
  let summaryNames = [];
  const s = {
    size: 128, algorithm: 0, t: 2.0, h: 0.0, seed: 1, running: true, speed: 6,
    credit: 0, sweeps: 0, dirty: true, steps: 0,
  };
  let live = null;  // the live plots' data since the last change
  let points = [];  // measured points
  let measuring = null;  // the settings of the measurement under way
  const frameTimes = [];
  const frameSweeps = [];
  let lastFrame = 0;
  let bench = null;

  // ---- the simulation -------------------------------------------------------------
  function bind() {
    const m = Module;
    const f = (name) => m["_" + name];
    api = {};
    for (const name of ["lab_limit", "lab_accepts", "lab_start", "lab_setConditions", "lab_setAlgorithm",
      "lab_advance", "lab_series", "lab_markCluster", "lab_size", "lab_energy", "lab_magnetisation",
      "lab_spin", "lab_render", "lab_measureStart", "lab_measureStop", "lab_measuring", "lab_measuredBlocks",
      "lab_measureSummary", "lab_point", "lab_criticalTemperature", "lab_onsagerEnergy",
      "lab_yangMagnetisation", "lab_kaufmanEnergy", "lab_kaufmanSpecificHeat", "lab_criticalBinder",
      "lab_summaryNames"]) {
      api[name.slice(4)] = f(name);
    }
    limits = {
      tMin: api.limit(0), tMax: api.limit(1), hMax: api.limit(2), sizeMin: api.limit(3), sizeMax: api.limit(4),
      randomSiteMax: api.limit(5), tc: api.criticalTemperature(), binder: api.criticalBinder(),
    };
    summaryNames = Module.UTF8ToString(api.summaryNames()).split(",");
  }

  function heapF64() { return new Float64Array(Module.HEAPF64.buffer); }

  function readSummary(pointer) {
    if (!pointer) return null;
    const values = heapF64().subarray(pointer / 8, pointer / 8 + summaryNames.length);
    const out = {};
    summaryNames.forEach((name, k) => { out[name] = values[k]; });
    return out;
  }

  function resetLive() {
    live = { e: [], m: [], meanE: [], meanM: [], sumE: 0, sumM: 0, count: 0, hist: new Float64Array(BINS), t0: s.sweeps };
  }

  function start(kind) {
    const code = api.start(s.size, s.algorithm, kind, s.t, s.h, s.seed);
    if (code !== 0) { status("That lattice cannot be made: " + describe()); return false; }
    s.sweeps = 0;
    s.credit = 0;
    measuring = null;
    resetLive();
    record(api.energy(), api.magnetisation());
    s.dirty = true;
    progress("");
    return true;
  }

  function describe() { return `L = ${s.size}, ${ALGORITHM_NAMES[s.algorithm]}, T = ${s.t}, H = ${s.h}`; }

  function record(e, m) {
    const t = s.sweeps;
    live.e.push([t, e]);
    live.m.push([t, m]);
    live.sumE += e;
    live.sumM += m;
    live.count += 1;
    live.meanE.push([t, live.sumE / live.count]);
    live.meanM.push([t, live.sumM / live.count]);
    const bin = Math.min(BINS - 1, Math.max(0, Math.floor(((m + 1) / 2) * BINS)));
    live.hist[bin] += 1;
    for (const key of ["e", "m", "meanE", "meanM"]) if (live[key].length > HISTORY * 1.2) live[key].splice(0, live[key].length - HISTORY);
  }

  function advance(sweeps) {
    if (sweeps <= 0) return;
    const done = api.advance(sweeps);
    if (done < 0) return;
    const pointer = api.series();
    const series = heapF64().subarray(pointer / 8, pointer / 8 + 2 * done);
    for (let k = 0; k < done; ++k) {
      s.sweeps += 1;
      record(series[2 * k], series[2 * k + 1]);
    }
    s.dirty = true;
  }

  // A frame's sweeps, in pieces of about a quarter of a million sites, until they are
  // done or the frame has taken FRAME_BUDGET ms: on a large lattice at a high speed
  // the page runs as many sweeps as keep it answering, not more.
  const FRAME_BUDGET = 45;
  function runFrame(sweeps) {
    if (sweeps <= 0) return;
    const end = performance.now() + FRAME_BUDGET;
    const piece = Math.max(1, Math.floor(262144 / (s.size * s.size)));
    for (let done = 0; done < sweeps && (done === 0 || performance.now() < end);) {
      const k = Math.min(piece, sweeps - done);
      advance(k);
      done += k;
    }
    // The outline's extra cluster would make a measurement depend on the frame rate:
    // none while measuring.
    if (s.algorithm === WOLFF && $("outline").checked && !measuring) api.markCluster();
  }

  // ---- the picture ----------------------------------------------------------------
  const lattice = $("lattice");
  const latticeContext = lattice.getContext("2d");

  function render() {
    const n = api.size();
    if (lattice.width !== n) { lattice.width = n; lattice.height = n; fitLattice(); }
    const pointer = api.render($("outline").checked && !measuring ? 1 : 0);
    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, n * n * 4);
    latticeContext.putImageData(new ImageData(bytes, n, n), 0, 0);
    s.dirty = false;
  }

  // The picture fills its place, square, whatever the window's size.
  function fitLattice() {
    const view = $("view");
    const style = getComputedStyle(view);
    const w = view.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const h = view.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const side = Math.max(16, Math.floor(Math.min(w, h)));
    lattice.style.width = side + "px";
    lattice.style.height = side + "px";
  }

  // ---- the plots ------------------------------------------------------------------
  const COLORS = { data: "#1d3557", mean: "#e07a1f", exact: "#2a9d8f", finite: "#b3261e", marks: "#1d3557" };

  function drawLive() {
    const t1 = s.sweeps, t0 = Math.max(live.t0, t1 - HISTORY);
    const inWindow = (list) => list.filter(([t]) => t >= t0);
    const m = inWindow(live.m), e = inWindow(live.e);
    Plots.draw($("plot-m"), {
      x: [t0, Math.max(t0 + 10, t1)], y: [-1.05, 1.05], xLabel: "sweeps", yLabel: "m",
      lines: [{ points: m, color: COLORS.data, width: 1 }, { points: inWindow(live.meanM), color: COLORS.mean, width: 2 }],
      legend: [{ text: "m(t)", color: COLORS.data }, { text: "running mean", color: COLORS.mean }],
    });
    Plots.draw($("plot-e"), {
      x: [t0, Math.max(t0 + 10, t1)], y: Plots.range(e.length ? e.map((p) => p[1]) : [-2, 0]),
      xLabel: "sweeps", yLabel: "e",
      lines: [{ points: e, color: COLORS.data, width: 1 }, { points: inWindow(live.meanE), color: COLORS.mean, width: 2 }],
      legend: [{ text: "e(t)", color: COLORS.data }, { text: "running mean", color: COLORS.mean }],
    });
    const edges = Array.from({ length: BINS + 1 }, (_, k) => -1 + (2 * k) / BINS);
    const peak = Math.max(1, ...live.hist);
    Plots.draw($("plot-hist"), {
      x: [-1, 1], y: [0, peak * 1.08], xLabel: "m (histogram since the last change)", yLabel: "count",
      bars: { edges, counts: Array.from(live.hist), color: "#457b9d" },
    });
  }

  // Kaufman's sums take about 10 ms a temperature at L = 1024 (in 128-bit long
  // doubles, done in software): each curve is computed once for its range, with
  // fewer temperatures on large lattices.
  const curveCache = new Map();

  function exactCurve(quantity, lo, hi) {
    const key = `${quantity} ${s.size} ${lo} ${hi}`;
    if (!curveCache.has(key)) {
      if (curveCache.size > 40) curveCache.clear();
      curveCache.set(key, exactCurveOf(quantity, lo, hi));
    }
    return curveCache.get(key);
  }

  function exactCurveOf(quantity, lo, hi) {
    const curves = [];
    const n = s.size > 256 ? 48 : 120;
    const at = (f) => Array.from({ length: n + 1 }, (_, k) => { const t = lo + ((hi - lo) * k) / n; return [t, f(t)]; });
    if (quantity === "e") {
      curves.push({ points: at((t) => api.onsagerEnergy(t)), color: COLORS.exact, width: 1.5, label: "Onsager, infinite lattice" });
      curves.push({ points: at((t) => api.kaufmanEnergy(s.size, t)), color: COLORS.finite, width: 1.5, dash: [5, 3], label: `Kaufman, L = ${s.size}` });
    } else if (quantity === "abs_m") {
      curves.push({ points: at((t) => api.yangMagnetisation(t)), color: COLORS.exact, width: 1.5, label: "Yang, infinite lattice" });
    } else if (quantity === "c") {
      curves.push({ points: at((t) => api.kaufmanSpecificHeat(s.size, t)), color: COLORS.finite, width: 1.5, dash: [5, 3], label: `Kaufman, L = ${s.size}` });
    }
    return curves;
  }

  function drawPoints() {
    const quantity = $("quantity").value;
    const shown = points.filter((p) => Number.isFinite(p[quantity]));
    const ts = shown.map((p) => p.temperature).concat([limits.tc - 0.6, limits.tc + 0.6]);
    const [lo, hi] = Plots.range(ts, 0.04);
    const curves = exactCurve(quantity, Math.max(limits.tMin, lo), hi);
    const ys = shown.flatMap((p) => [p[quantity] - p[quantity + "_err"], p[quantity] + p[quantity + "_err"]])
      .concat(curves.flatMap((c) => c.points.map((q) => q[1])));
    if (quantity === "binder") ys.push(limits.binder, 0, 0.7);
    const bySize = new Map();
    for (const p of shown) { if (!bySize.has(p.size)) bySize.set(p.size, []); bySize.get(p.size).push([p.temperature, p[quantity], p[quantity + "_err"]]); }
    const palette = ["#1d3557", "#e07a1f", "#6a4c93", "#2b9348", "#c9184a", "#3a86ff"];
    const marks = [...bySize.entries()].sort((a, b) => a[0] - b[0]).map(([size, list], k) => ({ points: list, color: palette[k % palette.length], size }));
    Plots.draw($("plot-points"), {
      x: [lo, hi], y: Plots.range(ys), xLabel: "T", yLabel: $("quantity").selectedOptions[0].textContent,
      lines: curves, marks,
      vlines: [{ x: limits.tc, color: "#b3261e", label: "Tc" }],
      hlines: quantity === "binder" ? [{ y: limits.binder, color: "#2a9d8f" }] : [],
      legend: curves.map((c) => ({ text: c.label, color: c.color }))
        .concat(quantity === "binder" ? [{ text: "U* = 0.611, large L", color: "#2a9d8f" }] : [])
        .concat(marks.map((m) => ({ text: `measured, L = ${m.size}`, color: m.color }))),
    });
  }

  // ---- typed values ---------------------------------------------------------------
  const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

  // The number in box `id` when it lies in [lo, hi] (whole when `whole`); else a
  // message beside the box, and null.
  function typed(id, lo, hi, whole, what) {
    const box = $(id);
    const text = box.value.trim().replace(",", ".");
    let message = "";
    let value = null;
    if (!NUMBER.test(text)) message = `“${box.value}” is not a number; ${what} stays as it was.`;
    else {
      value = Number(text);
      if (whole && !Number.isInteger(value)) message = `${what} must be a whole number.`;
      else if (!(value >= lo && value <= hi)) message = `${what} must be from ${lo} to ${hi}.`;
    }
    if (message) value = null;
    refuse(id, message);
    return value;
  }

  function refuse(id, message) {
    const box = $(id);
    const msg = $(id.replace(/-(text|range)$/, "") + "-msg");
    if (msg) msg.textContent = message;
    box.setAttribute("aria-invalid", message ? "true" : "false");
  }

  function showConditions() {
    $("t-text").value = String(s.t);
    $("h-text").value = String(s.h);
    $("t-range").value = String(s.t);
    $("h-range").value = String(s.h);
  }

  function setConditions(t, h) {
    if (api.setConditions(t, h) !== 0) return false;
    const changed = t !== s.t || h !== s.h;
    s.t = t;
    s.h = h;
    if (changed) {
      resetLive();
      if (measuring) { measuring = null; progress("Measurement stopped: T or H changed."); }
    }
    return true;
  }

  function status(text) { $("status").textContent = text; }
  function progress(text) { $("measure-progress").textContent = text; }

  // ---- measurement ----------------------------------------------------------------
  const MEASURE_BOXES = {
    "m-sweeps": [1, 100000, "Sweeps per block"],
    "m-blocks": [2, 1000, "Blocks"],
    "m-discard": [0, 1000, "The blocks left out"],
  };
  const measureSetting = (id) => typed(id, MEASURE_BOXES[id][0], MEASURE_BOXES[id][1], true, MEASURE_BOXES[id][2]);

  function startMeasuring() {
    const sweeps = measureSetting("m-sweeps");
    const blocks = measureSetting("m-blocks");
    const discard = measureSetting("m-discard");
    if (sweeps === null || blocks === null || discard === null) return;
    if (api.measureStart(sweeps, blocks, discard) !== 0) return;
    measuring = { sweeps, blocks, discard, t: s.t, h: s.h, size: s.size, algorithm: s.algorithm };
    progress(`Measuring at T = ${s.t}: leaving out ${discard} blocks first…`);
  }

  function followMeasurement() {
    if (!measuring) return;
    const done = api.measuredBlocks();
    if (api.measuring()) {
      progress(done > 0 ? `Measuring at T = ${measuring.t}: block ${done} of ${measuring.blocks}` : `Measuring at T = ${measuring.t}: leaving out the first blocks…`);
      return;
    }
    const summary = readSummary(api.measureSummary());
    api.measureStop();
    const m = measuring;
    measuring = null;
    if (!summary) return;
    const point = Object.assign({ temperature: m.t, field: m.h, size: m.size, sweeps: m.sweeps, blocks: m.blocks, algorithm: ALGORITHM_NAMES[m.algorithm] }, summary);
    points.push(point);
    progress(`T = ${m.t}: e = ${fmt(summary.e, summary.e_err)}, c = ${fmt(summary.c, summary.c_err)}, |m| = ${fmt(summary.abs_m, summary.abs_m_err)}`);
    drawPoints();
  }

  function fmt(v, err) { return `${v.toPrecision(5)} ± ${err.toPrecision(2)}`; }

  // ---- saving ---------------------------------------------------------------------
  function download(name, blob) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }

  const CSV_COLUMNS = ["temperature", "field", "size", "sweeps", "blocks", "algorithm", "e", "e_err", "abs_m", "abs_m_err",
    "c", "c_err", "chi", "chi_err", "binder", "binder_err", "m", "m_err", "tau_e", "tau_abs_m"];

  function pointsCsv() {
    const rows = [CSV_COLUMNS.join(",")];
    for (const p of points) rows.push(CSV_COLUMNS.map((c) => (typeof p[c] === "number" ? String(Number(p[c].toPrecision(15))) : p[c])).join(","));
    return rows.join("\n") + "\n";
  }

  // The lattice with each site at least a few pixels wide.
  function picturePng(done) {
    const n = api.size();
    const scale = Math.max(1, Math.ceil(512 / n));
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = n * scale;
    const g = canvas.getContext("2d");
    g.imageSmoothingEnabled = false;
    g.drawImage(lattice, 0, 0, n * scale, n * scale);
    canvas.toBlob(done, "image/png");
  }

  // ---- the loop -------------------------------------------------------------------
  function sweepsThisFrame() {
    if (bench) return bench.sweeps;
    if (!s.running) return 0;
    s.credit += SPEEDS[s.speed];
    const whole = Math.floor(s.credit);
    s.credit -= whole;
    return whole;
  }

  function frame(now) {
    requestAnimationFrame(frame);
    try {
      if (lastFrame) { frameTimes.push(now - lastFrame); if (frameTimes.length > 60) frameTimes.shift(); }
      lastFrame = now;
      const began = performance.now();
      const sweeps = sweepsThisFrame() + s.steps;
      s.steps = 0;
      runFrame(sweeps);
      if (s.dirty) render();
      if (bench) benchFrame(now, performance.now() - began);
      followMeasurement();
      drawLive();
      frameSweeps.push(s.sweeps);
      if (frameSweeps.length > 61) frameSweeps.shift();
      const span = frameTimes.reduce((a, b) => a + b, 0);
      const mean = frameTimes.length ? span / frameTimes.length : 0;
      const rate = span > 0 ? ((frameSweeps[frameSweeps.length - 1] - frameSweeps[0]) * 1000) / span : 0;
      $("readout").textContent = `t = ${s.sweeps} sweeps   e = ${api.energy().toFixed(4)}   m = ${api.magnetisation().toFixed(4)}   ` +
        `${mean ? (1000 / mean).toFixed(0) : "–"} frames/s, ${rate >= 10 ? rate.toFixed(0) : rate.toFixed(1)} sweeps/s`;
    } catch (error) {
      status("Something went wrong: " + error.message);
    }
  }

  // ---- the controls ---------------------------------------------------------------
  function wire() {
    const tc = limits.tc;
    const tRange = $("t-range");
    $("t-marks").innerHTML = `<option value="${tc}" label="Tc"></option>`;
    const placeMark = () => {
      const lo = Number(tRange.min), hi = Number(tRange.max);
      // The thumb's centre runs from half a thumb in from each end.
      const thumb = 16, w = tRange.clientWidth || 1;
      const x = thumb / 2 + ((tc - lo) / (hi - lo)) * (w - thumb);
      $("tc-mark").style.left = x + "px";
    };
    placeMark();
    tRange.setAttribute("aria-valuetext", `T = ${tRange.value}`);

    tRange.addEventListener("input", () => {
      const t = Number(tRange.value);
      if (setConditions(t, s.h)) { $("t-text").value = String(t); refuse("t-text", ""); }
      tRange.setAttribute("aria-valuetext", `T = ${t}${Math.abs(t - tc) < 0.006 ? " (T c)" : ""}`);
    });
    $("h-range").addEventListener("input", () => {
      const h = Number($("h-range").value);
      if (setConditions(s.t, h)) { $("h-text").value = String(h); refuse("h-text", ""); }
    });
    // The slider let go, or a temperature typed: measured there when asked to.
    const arrived = () => { if ($("auto-measure").checked && !measuring) startMeasuring(); };
    tRange.addEventListener("change", arrived);
    $("t-text").addEventListener("change", () => {
      const t = typed("t-text", limits.tMin, limits.tMax, false, "T");
      if (t !== null && setConditions(t, s.h)) { tRange.value = String(t); arrived(); }
    });
    $("h-text").addEventListener("change", () => {
      const h = typed("h-text", -limits.hMax, limits.hMax, false, "H");
      if (h !== null && setConditions(s.t, h)) $("h-range").value = String(h);
    });

    const sizeBox = $("size");
    sizeBox.innerHTML = SIZES.map((n) => `<option value="${n}"${n === s.size ? " selected" : ""}>${n} × ${n}</option>`).join("");
    sizeBox.addEventListener("change", () => {
      const n = Number(sizeBox.value);
      if (!api.accepts(s.algorithm, n)) {
        refuse("size", `Random-site Metropolis runs on the desktop program's lattice, at most ${limits.randomSiteMax} × ${limits.randomSiteMax}; choose another algorithm for a larger lattice.`);
        sizeBox.value = String(s.size);
        return;
      }
      refuse("size", "");
      s.size = n;
      start(0);
      drawPoints();
    });
    const algorithmBox = $("algorithm");
    algorithmBox.addEventListener("change", () => {
      const a = Number(algorithmBox.value);
      if (api.setAlgorithm(a) !== 0) {
        refuse("algorithm", `Random-site Metropolis runs on the desktop program's lattice, at most ${limits.randomSiteMax} × ${limits.randomSiteMax}: choose a smaller size first.`);
        algorithmBox.value = String(s.algorithm);
        return;
      }
      refuse("algorithm", "");
      s.algorithm = a;
      measuring = null;
      resetLive();
      s.dirty = true;
    });
    $("start-hot").addEventListener("click", () => start(0));
    $("start-up").addEventListener("click", () => start(1));
    $("start-down").addEventListener("click", () => start(2));
    $("seed").addEventListener("change", () => {
      const seed = typed("seed", 0, 4294967295, true, "The seed");
      if (seed !== null) { s.seed = seed; }
    });
    $("outline").addEventListener("change", () => { s.dirty = true; });

    const speed = $("speed");
    const showSpeed = () => {
      const v = SPEEDS[s.speed];
      const text = v >= 1 ? `${v} sweep${v > 1 ? "s" : ""} a frame` : `a sweep every ${1 / v} frames`;
      $("speed-value").textContent = text;
      speed.setAttribute("aria-valuetext", text);
    };
    speed.value = String(s.speed);
    showSpeed();
    speed.addEventListener("input", () => { s.speed = Number(speed.value); showSpeed(); });
    $("pause").addEventListener("click", () => {
      s.running = !s.running;
      $("pause").textContent = s.running ? "Pause" : "Run";
      $("pause").setAttribute("aria-pressed", s.running ? "false" : "true");
    });
    $("step").addEventListener("click", () => { s.steps += 1; });
    $("save-png").addEventListener("click", () => picturePng((blob) => download(`ising-L${s.size}-T${s.t}-H${s.h}.png`, blob)));
    $("measure").addEventListener("click", startMeasuring);
    for (const id of Object.keys(MEASURE_BOXES)) $(id).addEventListener("change", () => measureSetting(id));
    $("save-csv").addEventListener("click", () => download("ising-lab-points.csv", new Blob([pointsCsv()], { type: "text/csv" })));
    $("clear-points").addEventListener("click", () => { points = []; drawPoints(); });
    $("quantity").addEventListener("change", drawPoints);
    window.addEventListener("resize", () => { fitLattice(); placeMark(); drawPoints(); });
    if (window.ResizeObserver) new ResizeObserver(() => { fitLattice(); placeMark(); }).observe($("view"));
  }

  // ---- a benchmark of the frame rate (not a test: it reports) ----------------------
  // Frame rate: the median time between frames; work: the median time a frame's
  // sweeps and picture take (the frame rate's ceiling is 1000 / work).
  function benchFrame(now, work) {
    bench.times.push(now);
    bench.work.push(work);
    if (bench.times.length > bench.frames) {
      const gaps = [];
      for (let k = 1; k < bench.times.length; ++k) gaps.push(bench.times[k] - bench.times[k - 1]);
      const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
      const frame = median(gaps), busy = median(bench.work);
      const finish = bench.finish;
      const sweeps = bench.sweeps;
      bench = null;
      finish({ medianFrameMs: frame, fps: 1000 / frame, medianWorkMs: busy, sweepsPerFrame: sweeps });
    }
  }

  function benchmark(options) {
    return new Promise((finish) => {
      s.size = options.size;
      s.algorithm = options.algorithm;
      setConditions(options.t, 0);
      start(0);
      // Warm up (Wolff's clusters grow from a random start), then time frames.
      advance(options.warmup || 0);
      bench = { sweeps: options.sweeps, frames: options.frames || 60, times: [], work: [], finish };
    });
  }

  function init() {
    bind();
    s.t = 2.0;
    showConditions();
    wire();
    fitLattice();
    start(1);
    drawPoints();
    requestAnimationFrame(frame);
    window.isingLab.ready = true;
  }

  return {
    init,
    // For the browser tests and the benchmark.
    api: () => api,
    state: () => ({ size: s.size, algorithm: s.algorithm, t: s.t, h: s.h, sweeps: s.sweeps, running: s.running,
      energy: api.energy(), magnetisation: api.magnetisation(), points: points.slice(), measuring: !!measuring,
      latticeCss: lattice.getBoundingClientRect().toJSON() }),
    point: (algorithm, size, t, h, sweeps, blocks, discard, seed) =>
      readSummary(api.point(algorithm, size, t, h, sweeps, blocks, discard, seed)),
    pointsCsv,
    benchmark,
    limits: () => limits,
  };
})();
window.isingLab = Lab;
