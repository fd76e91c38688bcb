// The content security policy, as the desktop shell sends it: the stored policy with the script digests appended
// to "script-src" for HTML responses. Shared by the build step and the test server.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export const policyPath = fileURLToPath(new URL("../../config/content-security-policy.txt", import.meta.url));

export function readPolicy() {
  return readFileSync(policyPath, "utf8").trim();
}

/** "'sha256-" + Base64 of the SHA-256 of the file's bytes + "'". */
export function scriptDigest(bytes) {
  return `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
}

/** The policy header for an HTML response, given the digests of the front end's script files. */
export function policyHeader(policy, scriptDigests) {
  const directives = policy.split(";").map((part) => part.trim()).filter(Boolean);
  return directives
    .map((directive) => {
      if (scriptDigests.length === 0 || !directive.startsWith("script-src ")) return directive;
      const sources = directive.slice("script-src ".length).split(/\s+/);
      if (!sources.includes("'self'")) sources.unshift("'self'");
      return `script-src ${[...sources, ...scriptDigests].join(" ")}`;
    })
    .join("; ");
}
