// Where the front end's build goes and which version it shows. The build writes nothing into the source tree when
// QEL_WEB_OUT names a folder (the C++ build passes its own), so a tree that another user built stays usable; the
// version is read from the one place the project keeps it, the top CMakeLists.txt.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const web = fileURLToPath(new URL("..", import.meta.url));

/** The folder that holds `dist/` (the three embedded files) and `dist-meta/` (what the shell's policy needs). */
export const outRoot = process.env.QEL_WEB_OUT || web;
export const distDir = join(outRoot, "dist");
export const distMetaDir = join(outRoot, "dist-meta");

/** The program's version, "major.minor.patch", as the top CMakeLists.txt declares it. */
export function projectVersion() {
  const text = readFileSync(join(web, "..", "CMakeLists.txt"), "utf8");
  const found = /project\(qel\s+VERSION\s+(\d+\.\d+\.\d+)/.exec(text);
  if (!found) throw new Error("CMakeLists.txt declares no project version");
  return found[1];
}
