// Checks that the build produced exactly the three files the desktop shell embeds, records the script digest
// its policy header needs, and prints the bundle size raw and Brotli-compressed.
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { distDir as dist, distMetaDir as meta } from "./build-paths.mjs";
import { policyHeader, readPolicy, scriptDigest } from "./csp.mjs";


function listFiles(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? listFiles(path) : [relative(dist, path).split("\\").join("/")];
  });
}

function fail(message) {
  console.error(`post-build: ${message}`);
  process.exit(1);
}

const files = listFiles(dist).sort();
const script = files.find((file) => /^assets\/index-[A-Za-z0-9_-]{8}\.js$/.test(file));
const style = files.find((file) => /^assets\/index-[A-Za-z0-9_-]{8}\.css$/.test(file));
if (files.length !== 3 || !files.includes("index.html") || !script || !style) {
  fail(`expected index.html, one assets/index-*.js and one assets/index-*.css, found: ${files.join(", ")}`);
}

const html = readFileSync(join(dist, "index.html"), "utf8");
const scriptTags = [...html.matchAll(/<script\b[^>]*>/g)].map((match) => match[0]);
if (scriptTags.length !== 1 || !scriptTags[0].includes(`src="/${script}"`) || !scriptTags[0].includes('type="module"')) {
  fail(`the page must load exactly one module script, /${script}`);
}
if (/<style\b/.test(html) || /\snonce=/.test(html) || /\son[a-z]+=/i.test(html)) {
  fail("the page must have no inline style element, nonce or inline event handler");
}
if (!html.includes(`href="/${style}"`)) fail(`the page must link the style sheet /${style}`);

const scriptBytes = readFileSync(join(dist, script));
const scriptText = scriptBytes.toString("utf8");
if (/\beval\s*\(/.test(scriptText) || /\bnew\s+Function\s*\(/.test(scriptText)) {
  fail("the script must not evaluate code from text");
}
if (/\bimport\s*\(/.test(scriptText)) fail("the script must not load further modules");

const digest = scriptDigest(scriptBytes);
mkdirSync(meta, { recursive: true });
writeFileSync(
  join(meta, "csp.json"),
  `${JSON.stringify({ scriptDigests: [digest], pageDigests: { "/index.html": [] }, indexHtmlPolicy: policyHeader(readPolicy(), [digest]) }, null, 2)}\n`,
);

let rawTotal = 0;
let brotliTotal = 0;
console.log("bundle size (raw / brotli):");
for (const file of files) {
  const bytes = readFileSync(join(dist, file));
  const compressed = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  });
  rawTotal += bytes.length;
  brotliTotal += compressed.length;
  console.log(`  ${file.padEnd(28)} ${String(bytes.length).padStart(8)} B  ${String(compressed.length).padStart(7)} B`);
}
console.log(`  ${"total".padEnd(28)} ${String(rawTotal).padStart(8)} B  ${String(brotliTotal).padStart(7)} B`);
console.log(`script digest: ${digest}`);
