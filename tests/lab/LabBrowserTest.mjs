// Ising Lab in Debian's Chromium, driven by puppeteer-core (from lab/package.json):
// the page as a class meets it, opened from disk. Run by scripts/lab-test.sh with
//   ISING_LAB_PAGE  the built page,   ISING_BATCH  ising-batch (for the identity),
//   ISING_LAB_SHOTS a folder for the screenshots (optional).
// Every simulated number here comes from a fixed seed; waits are on sweeps done,
// never on the clock.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { WAIT, launchChromium, openLab as openPage } from "./Browser.mjs";

const batch = process.env.ISING_BATCH;
const shots = process.env.ISING_LAB_SHOTS;

let chromium;
before(async () => { chromium = await launchChromium(); });
after(async () => { if (chromium) await chromium.close(); });

const openLab = (width, height) => openPage(chromium.browser, width, height);

const state = (page) => page.evaluate(() => window.isingLab.state());

async function sweepsAtLeast(page, sweeps) {
  await page.waitForFunction((n) => window.isingLab.state().sweeps >= n, WAIT, sweeps);
}

async function pause(page) {
  if ((await state(page)).running) await page.click("#pause");
}
async function run(page) {
  if (!(await state(page)).running) await page.click("#pause");
}

// Types `text` into box `id` and leaves it (a change event), as a user does.
async function type(page, id, text) {
  await page.$eval(`#${id}`, (box) => { box.value = ""; });
  await page.type(`#${id}`, text);
  await page.keyboard.press("Enter");
  await page.$eval(`#${id}`, (box) => box.dispatchEvent(new Event("change")));
}

async function choose(page, id, value) {
  await page.select(`#${id}`, String(value));
}

async function setSpeed(page, index) {
  await page.$eval("#speed", (box, v) => { box.value = String(v); box.dispatchEvent(new Event("input")); }, index);
}

const kaufman = (page, name, size, t) =>
  page.evaluate((n, L, T) => window.isingLab.api()[n](L, T), name, size, t);

describe("Ising Lab", () => {
  test("opens from disk without console errors, every control labelled and reached by the keyboard", async () => {
    const page = await openLab();
    await sweepsAtLeast(page, 20);
    const unlabelled = await page.evaluate(() =>
      [...document.querySelectorAll("input, select, button")].filter((control) => {
        const named = control.labels && control.labels.length > 0 && control.labels[0].textContent.trim();
        return !(named || control.getAttribute("aria-label") || (control.tagName === "BUTTON" && control.textContent.trim()));
      }).map((control) => control.id));
    assert.deepEqual(unlabelled, []);
    const controls = await page.evaluate(() => [...document.querySelectorAll("input, select, button")].map((c) => c.id));
    const reached = new Set();
    for (let k = 0; k < controls.length + 10; ++k) {
      await page.keyboard.press("Tab");
      reached.add(await page.evaluate(() => document.activeElement && document.activeElement.id));
    }
    assert.deepEqual(controls.filter((id) => !reached.has(id)), []);
    // The keyboard moves the temperature slider too.
    await page.focus("#t-range");
    const before = (await state(page)).t;
    await page.keyboard.press("ArrowRight");
    assert.ok((await state(page)).t > before, "ArrowRight raises T");
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test("a cold start is all +1 (m = 1, e = -2) and all -1 the mirror image", async () => {
    const page = await openLab();
    await pause(page);
    for (const [button, m] of [["#start-up", 1], ["#start-down", -1]]) {
      await page.click(button);
      const now = await state(page);
      assert.equal(now.magnetisation, m);
      assert.equal(now.energy, -2);
      assert.equal(now.sweeps, 0);
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  // Frames are counted, not timed: a paused lattice stays still over them, and each
  // press of "One sweep" is one sweep.
  test("pause holds the lattice and one sweep is one sweep", async () => {
    const page = await openLab();
    await sweepsAtLeast(page, 3);
    await pause(page);
    const frames = (n) => page.evaluate((k) => new Promise((done) => {
      const next = () => (k-- > 0 ? requestAnimationFrame(next) : done());
      next();
    }), n);
    await frames(2);
    const held = (await state(page)).sweeps;
    await frames(10);
    assert.equal((await state(page)).sweeps, held);
    for (let k = 1; k <= 3; ++k) {
      await page.click("#step");
      await frames(2);
      assert.equal((await state(page)).sweeps, held + k);
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  // The field slider acts on the running lattice: all +1 at T = 1.5, the field
  // turned against it flips the lattice, and turned back flips it again.
  test("turning the field around flips the running lattice", async () => {
    const page = await openLab();
    await pause(page);
    await choose(page, "size", 32);
    await type(page, "t-text", "1.5");
    await page.click("#start-up");
    await setSpeed(page, 6);
    await run(page);
    for (const [h, sign] of [["-1", -1], ["1", 1]]) {
      await page.$eval("#h-range", (box, v) => { box.value = v; box.dispatchEvent(new Event("input")); }, h);
      await page.waitForFunction((wanted) => window.isingLab.state().magnetisation * wanted > 0.9, WAIT, sign);
      assert.equal((await state(page)).h, Number(h));
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  // The slider moved on a lattice that has run for a while: the same lattice goes on
  // (its spins untouched by the move) and its energy goes to Kaufman's at the new T. The
  // sweeps are counted out while paused, so the numbers are those of the seed.
  test("moving the temperature slider heats the running lattice towards its new equilibrium", async () => {
    const page = await openLab();
    await pause(page);
    await choose(page, "size", 64);
    await type(page, "seed", "11");
    await page.$eval("#t-range", (box) => { box.value = "2"; box.dispatchEvent(new Event("input")); });
    await page.click("#start-up");
    // 200 sweeps, then the mean of e over 200 more, one sweep at a time.
    const meanEnergy = () => page.evaluate(() => {
      const api = window.isingLab.api();
      api.advance(200);
      let sum = 0;
      for (let k = 0; k < 200; ++k) { api.advance(1); sum += api.energy(); }
      return sum / 200;
    });
    const cold = await meanEnergy();
    const before = await state(page);
    await page.$eval("#t-range", (box) => { box.value = "3.5"; box.dispatchEvent(new Event("input")); });
    const after = await state(page);
    assert.equal(after.t, 3.5);
    // The same spins: E and M as they were (at H = 0 the energy does not depend on T).
    assert.deepEqual([after.energy, after.magnetisation], [before.energy, before.magnetisation]);
    const hot = await meanEnergy();
    const atTwo = await kaufman(page, "kaufmanEnergy", 64, 2.0);
    const atHot = await kaufman(page, "kaufmanEnergy", 64, 3.5);
    assert.ok(Math.abs(cold - atTwo) < 0.02, `e = ${cold} at T = 2 (exact ${atTwo})`);
    assert.ok(Math.abs(hot - atHot) < 0.02, `e = ${hot} after heating to T = 3.5 (exact ${atHot})`);
    // And the lattice runs on from there.
    await run(page);
    const energy = (await state(page)).energy;
    assert.ok(Math.abs(energy - atHot) < 0.1, `e = ${energy} running at T = 3.5`);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  // The measurement mode, as a class uses it: L = 16, a seeded hot start at T, the
  // blocks measured, e and c against Kaufman's torus within 4 standard errors.
  test("e and c measured at L = 16 agree with Kaufman's exact values", async () => {
    const page = await openLab();
    await setSpeed(page, 11);
    const cases = [
      { algorithm: 0, t: 2.27, seed: 5 },
      { algorithm: 0, t: 3, seed: 6 },
      { algorithm: 1, t: 2.27, seed: 7 },
      { algorithm: 2, t: 2.27, seed: 8 },
      // Measured as the temperature is reached ("at every temperature I stop at").
      { algorithm: 2, t: 3, seed: 9, onArrival: true },
    ];
    for (const c of cases) {
      await pause(page);
      await choose(page, "size", 16);
      await choose(page, "algorithm", c.algorithm);
      await type(page, "seed", String(c.seed));
      if (!c.onArrival) await type(page, "t-text", String(c.t));
      await page.click("#start-hot");
      await type(page, "m-sweeps", "400");
      await type(page, "m-blocks", "30");
      await type(page, "m-discard", "3");
      const count = (await state(page)).points.length;
      if (c.onArrival) {
        await page.click("#auto-measure");
        await type(page, "t-text", String(c.t));
        assert.equal((await state(page)).measuring, true, "typing a temperature started a measurement");
      } else {
        await page.click("#measure");
      }
      await run(page);
      await page.waitForFunction((n) => window.isingLab.state().points.length > n, WAIT, count);
      const point = (await state(page)).points.at(-1);
      assert.equal(point.temperature, c.t);
      assert.equal(point.size, 16);
      for (const [name, exact] of [["e", "kaufmanEnergy"], ["c", "kaufmanSpecificHeat"]]) {
        const expected = await kaufman(page, exact, 16, c.t);
        const off = Math.abs(point[name] - expected) / point[name + "_err"];
        assert.ok(off < 4, `${JSON.stringify(c)}: ${name} = ${point[name]} ± ${point[name + "_err"]}, Kaufman ${expected}`);
      }
    }
    // The points leave as CSV, one row each.
    const csv = await page.evaluate(() => window.isingLab.pointsCsv());
    const lines = csv.trim().split("\n");
    assert.equal(lines.length, cases.length + 1);
    assert.match(lines[0], /^temperature,field,size,sweeps,blocks,algorithm,e,e_err,/);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  // The lab's point run and ising-batch's row of the same settings and seed: every
  // column they share, to the 15 digits the row carries. Each case runs one kernel.
  test("a seeded point equals ising-batch's row for the same settings", { skip: !batch && "ISING_BATCH not given" }, async () => {
    const page = await openLab();
    const cases = [
      { algorithm: "checkerboard", code: 0, size: 16, t: 2.27, h: 0, sweeps: 50, blocks: 6, discard: 2, seed: 7 },
      { algorithm: "checkerboard", code: 0, size: 32, t: 1.8, h: 0.15, sweeps: 20, blocks: 4, discard: 1, seed: 99 },
      { algorithm: "metropolis", code: 1, size: 10, t: 2.5, h: 0.1, sweeps: 30, blocks: 5, discard: 1, seed: 3 },
      { algorithm: "wolff", code: 2, size: 16, t: 2.27, h: 0, sweeps: 20, blocks: 5, discard: 2, seed: 12 },
      { algorithm: "wolff", code: 2, size: 12, t: 3.1, h: 0.3, sweeps: 10, blocks: 4, discard: 1, seed: 4 },
    ];
    for (const c of cases) {
      const out = execFileSync(batch, ["--size", String(c.size), "--temperature", String(c.t), "--field", String(c.h),
        "--sweeps", String(c.sweeps), "--blocks", String(c.blocks), "--discard", String(c.discard),
        "--algorithm", c.algorithm, "--seed", String(c.seed), "--threads", "1", "--format", "csv"],
      { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
      const [header, row] = out.trim().split("\n");
      const names = header.split(",");
      const cells = row.split(",");
      const lab = await page.evaluate((x) => window.isingLab.point(x.code, x.size, x.t, x.h, x.sweeps, x.blocks, x.discard, x.seed), c);
      assert.ok(lab, `the lab ran ${JSON.stringify(c)}`);
      const shared = names.filter((name) => name in lab);
      assert.ok(shared.includes("e") && shared.includes("binder") && shared.includes("acceptance"));
      for (const name of shared) {
        const theirs = Number(cells[names.indexOf(name)]);
        const ours = Number(lab[name].toPrecision(15));
        assert.equal(ours, theirs, `${c.algorithm} L=${c.size} T=${c.t} H=${c.h}: ${name}`);
      }
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test("bad typed values are refused beside their box and the lattice goes on", async () => {
    const page = await openLab();
    await setSpeed(page, 6);
    const cases = [
      ["t-text", "warm", /not a number/],
      ["t-text", "0", /from 0\.1 to 20/],
      ["t-text", "1e9", /from 0\.1 to 20/],
      ["t-text", "NaN", /not a number/],
      ["h-text", "-7", /from -4 to 4/],
      ["seed", "-3", /from 0 to 4294967295/],
      ["seed", "2.5", /whole number/],
      ["m-blocks", "1", /from 2 to/],
      ["m-sweeps", "", /not a number/],
    ];
    const kept = await state(page);
    for (const [id, text, message] of cases) {
      await type(page, id, text);
      const shown = await page.$eval(`#${id}`, (box) => {
        const msg = document.getElementById(box.getAttribute("aria-describedby"));
        return { invalid: box.getAttribute("aria-invalid"), message: msg.textContent, visible: msg.offsetParent !== null };
      });
      assert.equal(shown.invalid, "true", `${id} "${text}"`);
      assert.match(shown.message, message, `${id} "${text}"`);
      assert.ok(shown.visible, `${id}'s message is shown`);
      if (id === "m-blocks" || id === "m-sweeps") {
        await page.click("#measure");
        assert.equal((await state(page)).measuring, false, "no measurement starts from a refused value");
      }
    }
    const now = await state(page);
    assert.equal(now.t, kept.t);
    assert.equal(now.h, kept.h);
    // Random-site Metropolis is refused on a lattice larger than the core's.
    await choose(page, "size", 256);
    await choose(page, "algorithm", 1);
    assert.match(await page.$eval("#algorithm-msg", (m) => m.textContent), /at most 100/);
    assert.equal((await state(page)).algorithm, 0);
    // A good value clears the message.
    await type(page, "t-text", "2.5");
    assert.equal((await state(page)).t, 2.5);
    assert.equal(await page.$eval("#t-text", (box) => box.getAttribute("aria-invalid")), "false");
    const going = (await state(page)).sweeps;
    await sweepsAtLeast(page, going + 10);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  // The save buttons, as a browser saves what they give: the lattice as a PNG of at
  // least 512 pixels a side with whole pixels a site, the points as the CSV above.
  test("the picture and the points are saved as files", async () => {
    const folder = mkdtempSync(path.join(tmpdir(), "ising-lab-saved-"));
    try {
      const page = await openLab();
      const session = await page.createCDPSession();
      await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
      await pause(page);
      await choose(page, "size", 100);
      await type(page, "m-sweeps", "20");
      await type(page, "m-blocks", "4");
      await type(page, "m-discard", "0");
      await page.click("#measure");
      await run(page);
      await page.waitForFunction(() => window.isingLab.state().points.length === 1, WAIT);
      await page.click("#save-png");
      await page.click("#save-csv");
      const png = path.join(folder, "ising-L100-T2-H0.png");
      const csv = path.join(folder, "ising-lab-points.csv");
      // Waits for the browser to write both files (no time is measured).
      for (let k = 0; k < 600 && !(existsSync(png) && existsSync(csv)); ++k) await new Promise((r) => setTimeout(r, 50));
      const bytes = readFileSync(png);
      assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], "a PNG");
      // IHDR: width and height, big-endian, from byte 16: 6 pixels a site.
      assert.equal(bytes.readUInt32BE(16), 600);
      assert.equal(bytes.readUInt32BE(20), 600);
      const rows = readFileSync(csv, "utf8").trim().split("\n");
      assert.equal(rows.length, 2);
      assert.equal(rows[1].split(",")[2], "100");
      assert.deepEqual(page.problems, []);
      await page.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  // Whatever is typed, dragged, chosen or clicked, in any order: the page goes on.
  // A seeded storm of such actions, then the lattice still runs.
  test("a storm of typing, dragging and clicking never stops the page", async () => {
    const page = await openLab();
    let seed = 20270104;
    const random = () => {  // mulberry32
      seed = (seed + 0x6D2B79F5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    const pick = (list) => list[Math.floor(random() * list.length)];
    const texts = ["", " ", "-", "1e400", "-1e-400", "0", "0.1", "20", "20.0001", "2,5", "2.5.5", "١٢", "Infinity",
      "-0", "3", "1e2", "0x10", "NaN", "<b>", "9".repeat(40), String(random()), "-4", "4", "2.269"];
    for (let k = 0; k < 150; ++k) {
      const action = pick(["type", "slide", "choose", "click"]);
      if (action === "type") {
        await type(page, pick(["t-text", "h-text", "seed", "m-sweeps", "m-blocks", "m-discard"]), pick(texts));
      } else if (action === "slide") {
        const id = pick(["t-range", "h-range", "speed"]);
        await page.$eval(`#${id}`, (box, v) => { box.value = v; box.dispatchEvent(new Event("input")); box.dispatchEvent(new Event("change")); }, String(random() * 12 - 2));
      } else if (action === "choose") {
        const [id, options] = pick([["size", ["8", "16", "32", "64", "100", "128"]], ["algorithm", ["0", "1", "2"]],
          ["quantity", ["e", "abs_m", "c", "chi", "binder"]]]);
        await choose(page, id, pick(options));
      } else {
        await page.click(pick(["#start-hot", "#start-up", "#start-down", "#pause", "#step", "#measure", "#clear-points",
          "#outline", "#auto-measure"]));
      }
    }
    await run(page);
    const now = await state(page);
    assert.ok(now.t >= 0.1 && now.t <= 20 && Math.abs(now.h) <= 4, JSON.stringify(now));
    assert.ok(Number.isFinite(now.energy) && Math.abs(now.magnetisation) <= 1);
    await sweepsAtLeast(page, now.sweeps + 5);
    assert.equal(await page.$eval("#status", (s) => s.textContent), "");
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  // Two window sizes: the lattice fills its place, square, inside the window. The
  // pictures are kept for a person to look at.
  test("the lattice fills its place at two window sizes", async () => {
    if (shots) mkdirSync(shots, { recursive: true });
    for (const [width, height, size, algorithm] of [[1280, 800, 128, 2], [700, 1000, 64, 0]]) {
      const page = await openLab(width, height);
      await choose(page, "size", size);
      await choose(page, "algorithm", algorithm);
      await type(page, "t-text", "2.27");
      await page.click("#start-hot");
      await setSpeed(page, 6);
      await sweepsAtLeast(page, 300);
      const box = (await state(page)).latticeCss;
      const view = await page.$eval("#view", (v) => v.getBoundingClientRect().toJSON());
      assert.ok(Math.abs(box.width - box.height) < 1, "square");
      const room = Math.min(view.width, view.height) - 16;
      assert.ok(box.width >= room - 2 && box.width <= room + 1, `fills its place: ${box.width} of ${room}`);
      assert.ok(box.left >= 0 && box.left + box.width <= width + 0.5, "inside the window");
      if (shots) await page.screenshot({ path: path.join(shots, `lab-${width}x${height}.png`) });
      assert.deepEqual(page.problems, []);
      await page.close();
    }
  });
});
