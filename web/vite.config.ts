import { defineConfig } from "vite";
import preact from "@preact/preset-vite";
import { distDir, outRoot, projectVersion } from "./scripts/build-paths.mjs";

// The desktop shell embeds exactly one page, one module script and one style sheet, and serves them under a
// policy that allows scripts from its own origin only: no code splitting, no preload helper, nothing inlined.
export default defineConfig({
  plugins: [preact({ devToolsEnabled: false, prefreshEnabled: false })],
  base: "/",
  // Vite's and Vitest's caches go beside the build's output, not into node_modules.
  cacheDir: `${outRoot}/.vite-cache`,
  define: { __QEL_VERSION__: JSON.stringify(projectVersion()) },
  build: {
    outDir: distDir,
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
        codeSplitting: false,
      },
    },
  },
});
