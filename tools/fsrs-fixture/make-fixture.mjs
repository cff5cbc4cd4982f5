// Writes the scheduler's test fixtures from the reference implementation:
//   node make-fixture.mjs OUT_DIR
// OUT_DIR/fsrs-reviews.txt  review sequences with the state and interval after each review
// OUT_DIR/fsrs-fuzz.txt     the fuzzed intervals the reference gives over many seeds
// Run `npm install` here first; the tests read the committed files and need no node.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  FSRSAlgorithm,
  createEmptyCard,
  default_w,
  forgetting_curve,
  fsrs,
  generatorParameters,
} from "ts-fsrs";

const here = dirname(fileURLToPath(import.meta.url));
const { version } = JSON.parse(readFileSync(join(here, "node_modules/ts-fsrs/package.json"), "utf8"));

const outDir = process.argv[2];
if (!outDir) {
  console.error("usage: node make-fixture.mjs OUT_DIR");
  process.exit(2);
}

// A small seeded generator, so that the fixture is the same on every run.
function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = mulberry32(20240530);
const pick = (weights) => {
  let x = rand() * weights.reduce((a, b) => a + b, 0);
  for (let i = 0; i < weights.length; i++) {
    x -= weights[i];
    if (x < 0) return i;
  }
  return weights.length - 1;
};
const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

const dayMs = 24 * 60 * 60 * 1000;
const dateOf = (day) => new Date(Date.UTC(2024, 0, 1, 12) + day * dayMs);

// A learner who differs from the defaults in every weight, within the weights' bounds (a first
// Again below the least first stability, 0.1 days).
const otherWeights = [
  0.05, 2.1, 4.0, 15.0, 5.8, 1.1, 2.4, 0.02, 1.5, 0.25, 1.1, 1.9, 0.1, 0.35, 1.2, 0.45, 2.5,
  0.3, 0.2, 0.1, 0.3,
];

const parameterSets = [
  { name: "defaults", w: [...default_w], retention: 0.9, maxInterval: 36500, sequences: 200 },
  { name: "low-retention", w: [...default_w], retention: 0.8, maxInterval: 36500, sequences: 40 },
  { name: "high-retention-capped", w: [...default_w], retention: 0.95, maxInterval: 365, sequences: 40 },
  { name: "other-weights", w: otherWeights, retention: 0.9, maxInterval: 36500, sequences: 60 },
];

const fmt = (x) => x.toFixed(8);
const lines = [
  `# Review sequences scheduled by ts-fsrs ${version}, learning and relearning steps empty, fuzz off.`,
  "# Written by tools/fsrs-fixture/make-fixture.mjs; do not edit by hand.",
  `reference ts-fsrs ${version}`,
  "# params NAME RETENTION MAX_INTERVAL W0..W20",
  "# seq COUNT, then COUNT lines: DAY GRADE R_BEFORE(- for a first review) STABILITY DIFFICULTY INTERVAL",
];

for (const set of parameterSets) {
  const params = generatorParameters({
    w: set.w,
    request_retention: set.retention,
    maximum_interval: set.maxInterval,
    enable_fuzz: false,
    learning_steps: [],
    relearning_steps: [],
  });
  const f = fsrs(params);
  lines.push(`params ${set.name} ${set.retention} ${set.maxInterval} ${params.w.join(" ")}`);
  for (let n = 0; n < set.sequences; n++) {
    // Kinds of learner: any grade at any time; right/wrong only, answered when due; the rare
    // learner who comes back after years.
    const kind = n % 5;
    const length = kind === 4 ? int(2, 6) : int(1, 25);
    let card = createEmptyCard(dateOf(0));
    let day = int(0, 400);
    const rows = [];
    for (let i = 0; i < length; i++) {
      if (i > 0) {
        const due = card.scheduled_days;
        let gap;
        if (kind === 1) gap = due;
        else if (kind === 4) gap = int(300, 4000);
        else {
          const g = pick([0.15, 0.1, 0.75]);
          if (g === 0) gap = 0;
          else if (g === 1) gap = int(100, 3000);
          else gap = Math.max(1, Math.round(due * (0.3 + 1.7 * rand())));
        }
        day += gap;
      }
      const grade = kind === 1 || kind === 4 ? (rand() < 0.2 ? 1 : 3) : 1 + pick([0.2, 0.15, 0.55, 0.1]);
      const r =
        card.state === 0
          ? "-"
          : fmt(forgetting_curve(params.w, Math.round((dateOf(day) - card.last_review) / dayMs), card.stability));
      card = f.next(card, dateOf(day), grade).card;
      rows.push(`${day} ${grade} ${r} ${fmt(card.stability)} ${fmt(card.difficulty)} ${card.scheduled_days}`);
    }
    lines.push(`seq ${rows.length}`, ...rows);
  }
}
writeFileSync(join(outDir, "fsrs-reviews.txt"), lines.join("\n") + "\n");

// The fuzz: for an interval before fuzzing, the days since the last review and the longest
// interval, the smallest and largest fuzzed interval the reference gives over many seeds.
const seeds = 4000;
const fuzz = [
  `# Fuzzed intervals of ts-fsrs ${version} (default weights, fuzz on) over ${seeds} seeds each.`,
  "# Written by tools/fsrs-fixture/make-fixture.mjs; do not edit by hand.",
  `reference ts-fsrs ${version}`,
  "# INTERVAL ELAPSED MAX_INTERVAL SMALLEST LARGEST",
];
const cases = [];
for (const ivl of [1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 19, 20, 21, 30, 45, 60, 100, 180, 250, 400]) {
  for (const elapsed of [0, Math.floor(ivl / 2), ivl - 1, ivl, ivl + 5]) cases.push([ivl, elapsed, 36500]);
}
cases.push([100, 10, 100], [100, 10, 90], [40, 3, 38], [3, 0, 3]);
const seen = new Set();
for (const [ivl, elapsed, maxInterval] of cases) {
  const key = `${ivl} ${elapsed} ${maxInterval}`;
  if (seen.has(key)) continue;
  seen.add(key);
  const alg = new FSRSAlgorithm(
    generatorParameters({ enable_fuzz: true, maximum_interval: maxInterval, learning_steps: [], relearning_steps: [] }),
  );
  let lo = Infinity;
  let hi = -Infinity;
  for (let s = 0; s < seeds; s++) {
    alg.seed = `card-${s}-${key}`;
    const v = alg.apply_fuzz(Math.min(ivl, maxInterval), elapsed);
    lo = Math.min(lo, v);
    hi = Math.max(hi, v);
  }
  fuzz.push(`${ivl} ${elapsed} ${maxInterval} ${lo} ${hi}`);
}
writeFileSync(join(outDir, "fsrs-fuzz.txt"), fuzz.join("\n") + "\n");
